// Measures: loose measure records and the older single-measure form to MeasureSpec records.
#include "charts/spec/measures.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

// Turns JSON literals into records with J, runs them through _coerce_measure or
// _coerce_legacy_measure, and compares the results, mostly as text dumped by D. Comparing text
// makes key order and the kind of a value count, so 10 and "10" differ. The tests go from an empty
// record to one table row per rule and end with the older form, whose result is an array instead
// of an optional. They share no state and can run in any order.
Json J(const char* text) { return json::loads(text); }
std::string D(const Json& v) { return json::dumps(v); }

// An empty record is still a measure: it gets the column "*" with count, and top_n is null, not 0.
TEST(CoerceMeasure, DefaultsOfAnEmptyRecord) {
  EXPECT_EQ(D(*_coerce_measure(Json::object())),
            D(J(R"({"id": "measure_1", "label": "Measure 1", "column": "*", "aggregation": "count", "filters": [],
                    "role": "value", "axis": "primary", "chart_type": "", "top_n": null, "sort_direction": "desc"})")));
  // The second argument is a position counted from 0 and defaults to 0, so 2 gives measure_3 and
  // "Measure 3".
  auto third = *_coerce_measure(Json::object(), 2);
  EXPECT_EQ(third["id"], "measure_3");
  EXPECT_EQ(third["label"], "Measure 3");
  // Text, a number, a list and null give no value at all. The list is not unwrapped, although it
  // holds a usable record.
  for (const char* not_a_record : {"\"sales\"", "12", "[{\"column\": \"a\"}]", "null"}) {
    EXPECT_FALSE(_coerce_measure(J(not_a_record)).has_value()) << not_a_record;
  }
}

// An unknown aggregation such as median falls back to sum, while the column "*" turns max and
// count_distinct into count. An empty aggregation lets agg speak and a blank label lets name
// speak, but a column of spaces hides metric and ends as "*". A given axis wins over y_axis even
// when it only says left.
TEST(CoerceMeasure, FieldByField) {
  // Each case: a loose measure, then the fields expected of its MeasureSpec.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"metric": "sales", "agg": "Average"})", R"({"column": "sales", "aggregation": "avg"})"},
      {R"({"column": "c", "aggregation": "NUNIQUE"})", R"({"aggregation": "count_distinct"})"},
      {R"({"column": "c", "aggregation": "total"})", R"({"aggregation": "sum"})"},
      {R"({"column": "c", "aggregation": "COUNT"})", R"({"aggregation": "count"})"},
      {R"({"column": "c", "aggregation": "median"})", R"({"aggregation": "sum"})"},
      {R"({"column": "c", "aggregation": "count distinct"})", R"({"aggregation": "sum"})"},
      {R"({"column": "c", "aggregation": "", "agg": "min"})", R"({"aggregation": "min"})"},
      {R"({"column": "*", "aggregation": "count_distinct"})", R"({"column": "*", "aggregation": "count"})"},
      {R"({"aggregation": "max"})", R"({"column": "*", "aggregation": "count"})"},
      {R"({"column": "   ", "metric": "sales"})", R"({"column": "*", "aggregation": "count"})"},
      {R"({"metric_col": " amount "})", R"({"column": "amount", "aggregation": "sum"})"},
      {R"({"role": "Size"})", R"({"role": "size"})"},
      {R"({"role": "Metric"})", R"({"role": "value"})"},
      {R"({"role": "series"})", R"({"role": "value"})"},
      {R"({"role": "CLOSE"})", R"({"role": "close"})"},
      {R"({"axis": "Right"})", R"({"axis": "secondary"})"},
      {R"({"y_axis": "y2"})", R"({"axis": "secondary"})"},
      {R"({"axis": "left", "y_axis": "y2"})", R"({"axis": "primary"})"},
      {R"({"chart_type": "", "type": "BAR"})", R"({"chart_type": "bar"})"},
      {R"({"top_n": "10"})", R"({"top_n": 10})"},
      {R"({"top_n": " +3 "})", R"({"top_n": 3})"},
      {R"({"top_n": 10.9})", R"({"top_n": 10})"},
      {R"({"top_n": -2.5})", R"({"top_n": -2})"},
      {R"({"top_n": "10.5"})", R"({"top_n": null})"},
      {R"({"top_n": "1e3"})", R"({"top_n": null})"},
      {R"({"top_n": true})", R"({"top_n": 1})"},
      {R"({"top_n": false})", R"({"top_n": 0})"},
      {R"({"top_n": -5})", R"({"top_n": -5})"},
      {R"({"top_n": Infinity})", R"({"top_n": null})"},
      {R"({"top_n": [10]})", R"({"top_n": null})"},
      {R"({"top_n": 1e300})", R"({"top_n": 9223372036854775807})"},
      {R"({"sort": "Top"})", R"({"sort_direction": "desc"})"},
      {R"({"direction": "bottom_n"})", R"({"sort_direction": "asc"})"},
      {R"({"sort_direction": "random", "sort": "asc"})", R"({"sort_direction": "desc"})"},
      {R"({"sort_direction": "LOWEST"})", R"({"sort_direction": "asc"})"},
      {R"({"id": " m1 ", "label": "  ", "name": "Revenue"})", R"({"id": "m1", "label": "Revenue"})"},
      {R"({"color": "  #FF0000 "})", R"({"color": "#FF0000"})"},
      {R"({"target_value": 0, "max_value": "100"})", R"({"target_value": 0, "max_value": "100"})"},
      {R"({"filters": {"column": "a", "value": 1}})", R"({"filters": []})"},
      {R"({"filters": [{"column": "a", "value": 1}, {"column": "a", "operator": "like", "value": 1}]})",
       R"({"filters": [{"column": "a", "operator": "=", "value": 1}]})"},
  };
  // The top_n rows trace a conversion to an integer: 10.9 gives 10 and -2.5 gives -2, so fractions
  // are cut toward zero. Text must hold a whole number: " +3 " gives 3, "10.5" and "1e3" give
  // null. 1e300 is held at the largest signed 64-bit value, while Infinity gives null.
  for (const auto& [in, fields] : cases) {
    const Json m = *_coerce_measure(J(in), 0);
    const Json expected = J(fields);
    // Only the keys a row names are compared; the other fields are free to take their defaults.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(D(m[key]), D(value)) << in << " " << key;
  }
  // Optional keys appear only when given something usable.
  const Json bare = *_coerce_measure(J(R"({"color": "  ", "target_value": "", "max_value": null})"));
  // Spaces, an empty text and null count as not given, whereas the table above keeps a
  // target_value of 0.
  EXPECT_FALSE(bare.contains("color") || bare.contains("target_value") || bare.contains("max_value")) << D(bare);
  // Nothing of the input survives but the table's keys, in the table's order.
  const Json full = *_coerce_measure(J(R"({"max_value": 9, "color": "red", "target_value": 1, "extra": true, "label": "L"})"));
  // The keys are gathered in iteration order into a vector, so a changed order fails as well as a
  // missing key. The input starts with max_value, which must come out last.
  std::vector<std::string> keys;
  for (const auto& [k, v] : full.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "column", "aggregation", "filters", "role", "axis",
                                            "chart_type", "top_n", "sort_direction", "color", "target_value",
                                            "max_value"}));
}

// Here agg wins although aggregation says min, and sort_direction, color and id have no effect.
// The text "5" in top_n is still converted, and without a label or title the column name revenue
// becomes the label.
TEST(CoerceLegacyMeasure, OneMeasureFromTheOlderForm) {
  const Json m = _coerce_legacy_measure(J(R"({"metric_col": "revenue", "agg": "avg", "sort_direction": "asc",
                                              "color": "red", "aggregation": "min", "id": "x", "top_n": "5"})"));
  // Stops the test if the array is empty, since the next check reads its first element.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(D(m[0]), D(J(R"({"id": "measure_1", "label": "revenue", "column": "revenue", "aggregation": "avg",
                             "filters": [], "role": "value", "axis": "primary", "chart_type": "", "top_n": 5,
                             "sort_direction": "desc"})")));
  // The label is picked in the order label, title, column; a title is trimmed first.
  EXPECT_EQ(_coerce_legacy_measure(J(R"({"metric_col": "r", "title": " Title "})"))[0]["label"], "Title");
  EXPECT_EQ(_coerce_legacy_measure(J(R"({"metric_col": "r", "label": "L", "title": "T"})"))[0]["label"], "L");
  // With no metric_col the measure falls back to "*" with count and the numbered label, and the
  // top-level filters move into it.
  const Json rows = _coerce_legacy_measure(J(R"({"filters": [{"column": "a", "value": 1}]})"))[0];
  EXPECT_EQ(rows["label"], "Measure 1");
  EXPECT_EQ(rows["column"], "*");
  EXPECT_EQ(rows["aggregation"], "count");
  EXPECT_EQ(rows["filters"].size(), 1u);
  // The raw literal is a JSON text, not a record; the answer is then an empty array.
  EXPECT_EQ(_coerce_legacy_measure(J(R"("metric_col")")), Json::array());
}

}  // namespace
}  // namespace vx::charts
