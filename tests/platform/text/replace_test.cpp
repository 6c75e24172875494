// Filling a translated text's "{name}" placeholders: one pass, so that a value holding a
// placeholder (a dataset someone named "{column}") is never filled again.
#include "platform/text/replace.h"

#include <gtest/gtest.h>

namespace vx::text {
namespace {

TEST(FillPlaceholders, OnePassUnknownNamesStay) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"ALARM: {name} - {column}", "ALARM: {column} - tutar"},
      {"{column}{column}", "tutartutar"},
      {"{other} and {", "{other} and {"},
      {"{name", "{name"},
      {"}{name}{", "}{column}{"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill_placeholders(c.text, {{"name", "{column}"}, {"column", "tutar"}}), c.expected) << c.text;
}

}  // namespace
}  // namespace vx::text
