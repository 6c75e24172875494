// The readers of loose values that every part of the metric-spec guard goes through.
#include "charts/spec/vocabulary.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

Json J(const char* text) { return json::loads(text); }

// Empty-like values, including 0, 0.0 and false, read as empty text, so a caller cannot tell a
// zero from a missing value by this reader. Other values take their Python text form: true is
// 'True', null inside a record is 'None', and 1e16 is '1e+16'. Trimming covers the no-break space
// too.
TEST(NormText, TextFormsOfLooseValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", ""},     {"\"\"", ""},         {"0", ""},          {"0.0", ""},        {"false", ""},
      {"[]", ""},       {"{}", ""},           {"\" \\t\\u00a0 \"", ""}, {"7", "7"},  {"-12", "-12"},
      {"2.0", "2.0"},   {"1e16", "1e+16"},    {"true", "True"},   {"\"  a b \"", "a b"},
      {"[1, \"x\"]", "[1, 'x']"}, {"{\"k\": null}", "{'k': None}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_norm_text(J(in)), out) << in;
}

// Three answers are possible, and undecided must not be read as no. The number 1 is yes, yet the
// number 0 is undecided, while the text '0' is a clear no; 1.0 is undecided as well. Words are
// trimmed and matched in either letter case.
TEST(NormBool, YesNoWordsAndUndecided) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"true", true},      {"false", false},   {"1", true},          {"0", std::nullopt},  {"\"0\"", false},
      {"1.0", std::nullopt}, {"\"EVET\"", true}, {"\" yes \"", true}, {"\"HAYIR\"", false}, {"\"hayır\"", false},
      {"\"n\"", false},    {"\"maybe\"", std::nullopt}, {"null", std::nullopt}, {"\"\"", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_norm_bool(J(in)), out) << in;
}

// Aliases in English and Turkish lead to one grain word, for example 'date' and 'GÜN' to 'day'. An
// unknown word such as 'hourly', a null or a number gives empty text, not an error.
TEST(NormTimeGrain, AliasesAndUnknownWords) {
  // "YIL" lower-cases to "yil" (capital I to dotted i), a grain word; never the dotless "yıl".
  const std::pair<const char*, const char*> cases[] = {
      {"\"MONTHLY\"", "month"}, {"\"date\"", "day"},   {"\"GÜN\"", "day"},  {"\"Gun\"", "day"},
      {"\"raw\"", "raw"},       {"\"auto\"", "auto"},  {"\"Çeyrek\"", "quarter"}, {"\"YIL\"", "year"},
      {"\"yıl\"", "year"},      {"\"hourly\"", ""},    {"null", ""},           {"\" week \"", "week"},
      {"\"day\"", "day"},       {"7", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_norm_time_grain(J(in)), out) << in;
}

// Splits at space, hyphen, slash and underscore, but not at a dot or a tab. Runs of separators and
// those at the ends leave no empty token. Tokens are whole words: 'monthly' stays as it is and
// does not yield 'month'.
TEST(TokenizeDimensionName, SeparatorsAndTokens) {
  using Set = std::set<std::string>;
  const std::pair<const char*, Set> cases[] = {
      {"\"Order Month\"", {"order", "month"}}, {"\"order-month\"", {"order", "month"}},
      {"\"order/month\"", {"order", "month"}}, {"\"__order__month_\"", {"order", "month"}},
      {"\"-/ _\"", {}},                         {"\"monthly\"", {"monthly"}},
      {"\"sales.2024\\tq\"", {"sales.2024\tq"}}, {"\"SATIŞ_Ay\"", {"satiş", "ay"}},
      {"null", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_tokenize_dimension_name(J(in)), out) << in;
}

// An exact name wins over an earlier one that differs in case: 'REGION' finds the second column,
// 'region' the first. A name without a match comes back unchanged, so the result alone does not
// prove that the column exists; the caller has to look.
TEST(ResolveColumn, ExactThenCaseInsensitiveFirstMatch) {
  const std::vector<std::string> cols = {"Region", "REGION", "region_code", "İl"};
  EXPECT_EQ(_resolve_column("region", cols), "Region");
  EXPECT_EQ(_resolve_column("REGION", cols), "REGION");
  EXPECT_EQ(_resolve_column("REGION_CODE", cols), "region_code");
  EXPECT_EQ(_resolve_column("missing", cols), "missing");
  EXPECT_EQ(_resolve_column("region", {}), "region");
  EXPECT_EQ(_resolve_column("", cols), "");
  // The default mapping, not a Turkish one: "İl" lower-cases to "i̇l", which "il" is not.
  EXPECT_EQ(_resolve_column("il", cols), "il");
  // The argument is an i followed by a combining dot, two code points, which is what the default
  // lower-casing makes of the capital İ.
  EXPECT_EQ(_resolve_column("i̇l", cols), "İl");
}

// The presence of an older key decides, not its content: an empty list under 'filters' and a null
// under 'layers' both count. The word must be a key of a record; in a list or as a bare text it
// means nothing.
TEST(LegacyFields, AnyOlderKeyMarksTheForm) {
  EXPECT_TRUE(_has_legacy_metric_spec_fields(J(R"({"filters": []})")));
  EXPECT_TRUE(_has_legacy_metric_spec_fields(J(R"({"layers": null})")));
  EXPECT_FALSE(_has_legacy_metric_spec_fields(J(R"({"base_filters": [], "measures": [{"column": "a"}]})")));
  EXPECT_FALSE(_has_legacy_metric_spec_fields(J(R"(["filters"])")));
  EXPECT_FALSE(_has_legacy_metric_spec_fields(J(R"("filters")")));
}

}  // namespace
}  // namespace vx::charts
