// Objects found in model text: prose, fences, cut-off lists, strings holding braces, quotes,
// backslashes and raw line breaks, and the stray closers and backslashes of the prose.
#include "charts/code/json_objects.h"

#include <gtest/gtest.h>

namespace vx::charts::code {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::vector<const char*> expected;  // JSON texts, in order
};

TEST(ExtractValidJsonObjects, EdgeList) {
  const Case cases[] = {
      {"empty", "", {}},
      {"prose around one object", "Here: {\"a\": 1} done.", {R"({"a": 1})"}},
      {"list cut inside the third", R"([{"a": 1}, {"b": 2}, {"c": 3)", {R"({"a": 1})", R"({"b": 2})"}},
      {"nested reported once", R"(x {"a": {"b": {"c": 1}}} y)", {R"({"a": {"b": {"c": 1}}})"}},
      {"braces in strings", R"({"t": "a } b { c"} {"u": 2})", {R"({"t": "a } b { c"})", R"({"u": 2})"}},
      {"escaped quote in a string", R"({"t": "say \"}\" now"})", {R"({"t": "say \"}\" now"})"}},
      {"raw line break in a string", "{\"t\": \"line1\nline2\"}", {R"({"t": "line1\nline2"})"}},
      {"equal objects twice", R"({"a": 1} and {"a": 1})", {R"({"a": 1})", R"({"a": 1})"}},
      {"an open object at the end", R"({"a": 1} {"b": )", {R"({"a": 1})"}},
      {"a candidate that is not JSON", R"({x} then {"a": 1})", {R"({"a": 1})"}},
      // A stray closer in the prose no longer hides what follows.
      {"stray closer first", R"(oops } here {"a": 1} and {"b": 2})", {R"({"a": 1})", R"({"b": 2})"}},
      {"several stray closers", R"(}}} {"a": 1})", {R"({"a": 1})"}},
      // A backslash outside strings escapes nothing.
      {"backslash before a brace", R"(path C:\{"a": 1} {"b": 2})", {R"({"a": 1})", R"({"b": 2})"}},
      {"backslash in prose", R"(a \ b {"a": 1})", {R"({"a": 1})"}},
      // Kept as they are: a stray opener and a lone quote still swallow what follows.
      {"stray opener", R"(a { b {"a": 1} c)", {}},
      {"stray opener closed later", R"(a { b {"a": 1} c } {"z": 0})", {R"({"z": 0})"}},
      {"lone quote", R"(it" {"a": 1})", {}},
      {"not an object at all", "[1, 2, 3]", {}},
  };
  for (const Case& c : cases) {
    std::vector<Json> got = extract_valid_json_objects(c.text);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], json::loads(c.expected[i])) << c.name << " #" << i;
  }
}

TEST(ExtractValidJsonObjects, LenientReaderAcceptsOnlyControlCharactersInStrings) {
  EXPECT_EQ(loads_lenient("{\"a\": \"x\ty\"}")["a"], "x\ty");
  EXPECT_EQ(loads_lenient("{\"a\":\n 1}")["a"], 1);
  EXPECT_THROW(loads_lenient("{'a': 1}"), json::ParseError);
  EXPECT_THROW(loads_lenient("{\"a\": 1,}"), json::ParseError);
  EXPECT_THROW(json::loads("{\"a\": \"x\ny\"}"), json::ParseError) << "the strict reader refuses it";
}

}  // namespace
}  // namespace vx::charts::code
