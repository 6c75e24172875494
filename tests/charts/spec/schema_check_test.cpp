// A metric spec checked against a small frame: every problem text, in its order.
#include "charts/spec/schema_check.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using frame::Column;
using frame::Frame;
using Problems = std::vector<std::string>;

// Parses one spec text. Cases are held as text rather than built as objects, so the null, the
// array and the quoted string at the end of the table go through the same path as real records.
Json J(const char* text) { return json::loads(text); }

// Each column serves a case: 'Region' is matched in other letter case, 'paid' and 'day' hold
// booleans and datetimes that do not count as numeric, and 'code ' ends in a space, so a spec
// naming 'code' must not find it. Trimming or renaming a column here changes the expected texts.
Frame sales_frame() {
  return Frame::from_columns({
      {"Region", Column::strings({"n", "s"})},
      {"amount", Column::float64({1.5, 2.0})},
      {"qty", Column::int64({1, 2})},
      {"paid", Column::boolean({1, 0})},
      {"code ", Column::strings({"a", "b"})},
      {"day", Column::datetime({0, 86400000000000})},
  });
}

// Problems come in a fixed order: x_dimension, breakout_dimension, base filters, then for each
// measure its own column or aggregation followed by its filters. The comparison is on whole
// vectors, so a reordered, doubled or extra text fails just as a missing one does.
TEST(ValidateMetricSpecAgainstSchema, ProblemTextsInTheirOrder) {
  const Frame df = sales_frame();
  // A text numbers measures from 1, writes the aggregation in capitals and uses the frame's
  // spelling of a column it found: 'region' with 'Sum' is reported as 'SUM' on 'Region'. A column
  // it did not find keeps the spec's spelling. 'Country' and 'country' give one problem, a filter
  // with an empty column gives none, and a spec without measures gives just that one text, even
  // with an unknown x_dimension. The older keys time_dim, metric_col and agg pass without a
  // measures list.
  const std::pair<const char*, Problems> cases[] = {
      {R"({"x_dimension": "region", "measures": [{"column": "AMOUNT", "aggregation": "sum"}]})", {}},
      {R"({"x_dimension": "region", "measures": [{"column": "region", "aggregation": "Sum"}]})",
       {"Measure 1: Aggregation 'SUM' is not valid for non-numeric column 'Region'."}},
      {R"({"measures": [{"column": "paid", "aggregation": "avg"}, {"column": "day", "aggregation": "max"},
                        {"column": "qty", "aggregation": "min"}]})",
       {"Measure 1: Aggregation 'AVG' is not valid for non-numeric column 'paid'.",
        "Measure 2: Aggregation 'MAX' is not valid for non-numeric column 'day'."}},
      {R"({"measures": [{"column": "Region", "aggregation": "count"}, {"column": "Region", "aggregation": "count_distinct"},
                        {"column": "*", "aggregation": "sum"}]})",
       {}},
      {R"({"measures": [{"column": "code", "aggregation": "count"}]})", {"Measure 1 column 'code' not found in dataset."}},
      {R"({"measures": [{"column": "missing", "aggregation": "sum"}]})", {"Measure 1 column 'missing' not found in dataset."}},
      {R"({"x_dimension": "Country", "breakout_dimension": "country", "measures": [{"column": "qty"}]})",
       {"Column 'Country' (x_dimension) not found in dataset."}},
      {R"({"chart_family": "bar", "x_dimension": "nope", "breakout_dimension": "gone",
           "base_filters": [{"column": "f1", "value": 1}, {"column": "region", "value": "n"}, {"column": "", "value": 1}],
           "measures": [{"column": "x1", "filters": [{"column": "g1", "value": 1}]},
                        {"column": "Region", "aggregation": "max", "filters": [{"column": "QTY", "value": 1}, {"column": "g2", "value": 1}]}]})",
       {"Column 'nope' (x_dimension) not found in dataset.", "Column 'gone' (breakout_dimension) not found in dataset.",
        "Filter column 'f1' not found in dataset.", "Measure 1 column 'x1' not found in dataset.",
        "Measure 1 filter column 'g1' not found in dataset.",
        "Measure 2: Aggregation 'MAX' is not valid for non-numeric column 'Region'.",
        "Measure 2 filter column 'g2' not found in dataset."}},
      {R"({"chart_family": "bar", "x_dimension": "nope", "base_filters": [{"column": "f1", "value": 1}]})",
       {"No measures defined in chart spec."}},
      {R"({"time_dim": "day", "series_dim": "Region", "metric_col": "amount", "agg": "avg"})", {}},
      {"null", {"Invalid spec format"}},
      {"[1]", {"Invalid spec format"}},
      {R"("spec")", {"Invalid spec format"}},
  };
  ::testing::internal::CaptureStdout();
  // Output is captured around the whole loop and dropped, so printed text is not part of what is
  // checked here.
  for (const auto& [in, problems] : cases) {
    const Json spec = J(in);
    // The dump taken before the call is compared with one taken after it, which shows that
    // checking a spec leaves its content as it was.
    const std::string before = json::dumps(spec);
    EXPECT_EQ(validate_metric_spec_against_schema(spec, df), problems) << in;
    EXPECT_EQ(json::dumps(spec), before);
  }
  ::testing::internal::GetCapturedStdout();
}

// Spelling decides which of two columns is judged. 'amount' equals neither name exactly, so the
// first match without regard to case wins: 'Amount', which holds strings and cannot be summed.
TEST(ValidateMetricSpecAgainstSchema, FirstOfColumnsThatDifferOnlyInCase) {
  const Frame df = Frame::from_columns({{"Amount", Column::strings({"x"})}, {"AMOUNT", Column::float64({1.0})}});
  EXPECT_EQ(validate_metric_spec_against_schema(J(R"({"measures": [{"column": "amount", "aggregation": "sum"}]})"), df),
            Problems{"Measure 1: Aggregation 'SUM' is not valid for non-numeric column 'Amount'."});
  // 'AMOUNT' is an exact match and beats the earlier 'Amount', so the float column is judged and
  // no problem is left.
  EXPECT_EQ(validate_metric_spec_against_schema(J(R"({"measures": [{"column": "AMOUNT", "aggregation": "sum"}]})"), df),
            Problems{});
}

}  // namespace
}  // namespace vx::charts
