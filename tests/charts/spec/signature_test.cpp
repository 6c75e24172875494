// Data signatures: equal after an edit of looks only, different after an edit of data.
#include "charts/spec/signature.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

Json J(const char* text) { return json::loads(text); }
// Gives the text form, used to compare whole signatures and to name the edited spec when a case
// fails.
std::string D(const Json& v) { return json::dumps(v); }

// The common starting spec mixes fields of looks (title, style, color, target_value) with fields
// of data. The second measure leaves out top_n and sort_direction, and the filter leaves out its
// operator, so that the signature test can show what is filled in for them.
const char* kBase = R"({
  "title": "Sales", "description": "d", "edit_mode": "rebuild", "chart_family": "bar", "x_dimension": "region",
  "breakout_dimension": "channel", "base_filters": [{"column": "year", "value": 2024}],
  "style": {"palette": "ocean"}, "presentation": {"overlay_line": true},
  "measures": [
    {"id": "m1", "label": "Revenue", "column": "revenue", "aggregation": "sum", "top_n": 10, "sort_direction": "desc",
     "color": "red", "target_value": 5, "max_value": 9},
    {"id": "m2", "label": "Cost", "column": "cost", "aggregation": "avg"}]
})";

// Parses the base text anew on each call, so one edit never leaks into the next case. The path is
// a JSON pointer such as '/measures/0/color'; assigning through it replaces a present key and adds
// an absent one, as '/x_metric' does.
Json edited(const char* path, const Json& value) {
  Json spec = J(kBase);
  spec[Json::json_pointer(path)] = value;
  return spec;
}

// Pins the full list of fields that count as data. Title, description, edit_mode, style and
// presentation are gone, and so are a measure's id, color, target_value and max_value. Unset
// fields appear with defaults: operator '=', role 'value', axis 'primary', top_n null. A field
// added to the signature must be added here, and from then on an edit of it counts as a change of
// data.
TEST(MetricSpecSignature, ShapeOfTheSignature) {
  EXPECT_EQ(D(metric_spec_signature(J(kBase))),
            D(J(R"({"chart_family": "bar", "x_dimension": "region", "x_role": "category", "x_metric": "",
                    "x_aggregation": "", "label_dimension": "", "time_grain": "", "breakout_dimension": "channel",
                    "group_mode": "grouped", "base_filters": [{"column": "year", "operator": "=", "value": 2024}],
                    "measures": [
                      {"label": "Revenue", "column": "revenue", "aggregation": "sum", "role": "value", "axis": "primary",
                       "chart_type": "", "filters": [], "top_n": 10, "sort_direction": "desc"},
                      {"label": "Cost", "column": "cost", "aggregation": "avg", "role": "value", "axis": "primary",
                       "chart_type": "", "filters": [], "top_n": null, "sort_direction": "desc"}]})")));
  // A null or an array gives an empty object rather than an error or a record of defaults.
  EXPECT_EQ(metric_spec_signature(nullptr), Json::object());
  EXPECT_EQ(metric_spec_signature(J("[1]")), Json::object());
}

TEST(IsStyleOnlyChange, LooksVersusData) {
  const Json base = J(kBase);
  const std::pair<Json, bool> cases[] = {
      {edited("/title", "Other"), true},
      {edited("/description", "x"), true},
      {edited("/edit_mode", "modify"), true},
      {edited("/style", J(R"({"palette": "bold", "colors": ["#000"]})")), true},
      {edited("/presentation", J(R"({"reference_line": {"value": 1}})")), true},
      {edited("/measures/0/color", "blue"), true},
      {edited("/measures/0/target_value", 7), true},
      {edited("/measures/0/max_value", 1), true},
      {edited("/measures/0/id", "other"), true},
      {edited("/chart_family", "barchart"), true},
      {edited("/x_dimension", "  region "), true},
      {edited("/x_metric", "price"), true},  // a bar chart keeps no x measure
      {edited("/measures/0/label", "Turnover"), false},
      {edited("/measures/0/column", "net"), false},
      {edited("/measures/0/aggregation", "max"), false},
      {edited("/measures/0/top_n", nullptr), false},
      {edited("/measures/0/sort_direction", "asc"), false},
      {edited("/x_dimension", "Region"), false},
      {edited("/base_filters/0/value", 2023), false},
      {edited("/base_filters/0/value", 2024.0), true},
      {edited("/breakout_dimension", ""), false},
      {edited("/chart_family", "line"), false},
  };
  for (const auto& [spec, style_only] : cases) EXPECT_EQ(is_style_only_change(base, spec), style_only) << D(spec);

  // The same two measures in the other order make a different signature, so the position of a
  // measure counts as data.
  Json swapped = J(kBase);
  std::swap(swapped["measures"][0], swapped["measures"][1]);
  EXPECT_FALSE(is_style_only_change(base, swapped));

  // The counterpart of the bar case above: a scatter chart does keep x_metric in its signature, so
  // moving it from 'a' to 'b' is a change of data.
  const Json scatter = J(R"({"chart_family": "scatter", "x_metric": "a", "measures": [{"column": "v"}]})");
  Json scatter2 = scatter;
  scatter2["x_metric"] = "b";
  EXPECT_FALSE(is_style_only_change(scatter, scatter2));

  // Values that are not records share the empty signature; measure-less records share another.
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(is_style_only_change(nullptr, nullptr));
  EXPECT_TRUE(is_style_only_change(nullptr, "text"));
  // A null gives the empty object while an empty record gives a signature filled with defaults, so
  // the two differ although neither says anything.
  EXPECT_FALSE(is_style_only_change(nullptr, Json::object()));
  // These two compare equal although just one names a family and the other has a title.
  EXPECT_TRUE(is_style_only_change(J(R"({"chart_family": "bar"})"), J(R"({"title": "x"})")));
  ::testing::internal::GetCapturedStdout();
}

// Both the filter's own keys and the keys inside its value are shuffled, and 1 stands against 1.0.
// The answer holds only if records are compared by key and numbers by value; comparing raw text
// would report a change.
TEST(IsStyleOnlyChange, FilterRecordsCompareWhateverTheirKeyOrder) {
  const Json a = J(R"({"measures": [{"column": "v"}], "base_filters": [{"column": "c", "operator": "<", "value": {"x": 1, "y": 2}}]})");
  const Json b = J(R"({"measures": [{"column": "v"}], "base_filters": [{"value": {"y": 2, "x": 1.0}, "operator": "<", "column": "c"}]})");
  EXPECT_TRUE(is_style_only_change(a, b));
}

}  // namespace
}  // namespace vx::charts
