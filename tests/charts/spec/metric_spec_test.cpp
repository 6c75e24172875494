// The canonical metric spec and the single-measure projection: golden cases from the fixture,
// then the inference rules of the axis, grain and grouping, and what a second pass may change.
#include "charts/spec/metric_spec.h"

#include "charts/spec/projection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace vx::charts {
namespace {

// Runs chart records through normalize_metric_spec to get the canonical record, then projects
// single measures back to the older flat form. Golden cases from a JSON fixture cover whole
// records; the tables after them single out the inferred axis role, grain, grouping and breakout,
// the effect of a second pass, and the dimensions and limits of the projection. Most records are
// compared as text dumped by D, so key order and the kind of a value count. Records without
// measures make the normalizer print a line, which is why some tests capture stdout.
Json J(const char* text) { return json::loads(text); }
std::string D(const Json& v) { return json::dumps(v); }

// Reads the whole fixture into memory before parsing; binary mode keeps the bytes as stored,
// without translating line ends.
Json golden_cases() {
  std::ifstream in(std::string(VX_FIXTURES_DIR) + "/charts/spec/golden.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return json::loads(ss.str());
}

TEST(MetricSpecGolden, CanonicalFormsAndProjections) {
  const Json cases = golden_cases();
  // An empty fixture would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  ::testing::internal::CaptureStdout();  // measure-less inputs write their log line
  for (const auto& c : cases) {
    const std::string name = c["name"];
    const Json input = c["input"];
    // Taken before the first call, so that later dumps of the input can show whether normalizing
    // or projecting wrote to it.
    const std::string before = D(input);
    const Json canonical = normalize_metric_spec(input);
    EXPECT_EQ(D(canonical), D(c["canonical"])) << name;
    EXPECT_EQ(D(input), before) << name << ": the argument changed";
    // Projections are optional in a case; the check on the unchanged argument has already run once
    // by now.
    if (!c.contains("projections")) continue;
    for (const auto& p : c["projections"]) {
      const std::int64_t index = p["index"];
      // There are two routes to the same flat record: from the raw input, and from the canonical
      // record computed above. Both must give the fixture's text, so a caller that already holds
      // the canonical form gets the same answer from the second function.
      EXPECT_EQ(D(project_measure_to_legacy(input, index)), D(p["legacy"])) << name << " measure " << index;
      EXPECT_EQ(D(project_normalized_measure_to_legacy(canonical, index)), D(p["legacy"])) << name;
    }
    // Repeated because project_measure_to_legacy has received the input as well since the first
    // check.
    EXPECT_EQ(D(input), before) << name << ": the argument changed";
  }
  ::testing::internal::GetCapturedStdout();
}

// A record without measures gives an empty object, so even its chart_family is lost, and the
// printed line is the only trace of what it held. An empty measures list gives way to
// measure_requests, which is why the first line reports dict and {} and not a list.
TEST(NormalizeMetricSpec, MeasureLessRecordsLogWhatTheyHeld) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(normalize_metric_spec(J(R"({"chart_family": "bar", "measures": [], "measure_requests": {}})")), Json::object());
  EXPECT_EQ(normalize_metric_spec(Json::object()), Json::object());
  // Ends the capture. The lines of both calls are compared as one text, so an additional line or a
  // changed order fails too.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "[normalize_metric_spec] No measures found. Input keys: ['chart_family', 'measures', 'measure_requests'], "
            "measures_raw type: dict, measures_raw: {}\n"
            "[normalize_metric_spec] No measures found. Input keys: [], measures_raw type: NoneType, measures_raw: None\n");
}

// The input is JSON text; the other four fields are the values expected in the canonical record.
struct InferenceCase {
  const char* input;  // measures are added
  const char* x_role;
  // Empty when no grain is found, and auto for a time axis whose grain nothing tells.
  const char* time_grain;
  const char* group_mode;
  const char* breakout;
};

// A grain read from the column name alone leaves the role at category: satis_ay gives month but
// not time. A usable time_grain, or a grain in the reasoning record, does make the axis a time
// axis, while hourly is not usable and yields neither. A scatter chart is numeric even with a
// grain of month, and a given x_role is kept. The name price_month gives month, but monthly gives
// nothing.
TEST(NormalizeMetricSpec, AxisRoleGrainAndGroupingAreInferred) {
  const InferenceCase cases[] = {
      {R"({"x_dimension": "satis_ay"})", "category", "month", "single", ""},
      {R"({"x_dimension": "satis_ay", "x_role": "time"})", "time", "month", "single", ""},
      {R"({"x_dimension": "created", "x_role": "Time"})", "time", "auto", "single", ""},
      {R"({"x_dimension": "hafta-no"})", "category", "week", "single", ""},
      {R"({"x_dimension": "Yıl"})", "category", "year", "single", ""},
      {R"({"x_dimension": "YIL / Çeyrek"})", "category", "year", "single", ""},
      {R"({"x_dimension": "sales quarter"})", "category", "quarter", "single", ""},
      {R"({"x_dimension": "monthly"})", "category", "", "single", ""},
      {R"({"x_dimension": "d", "time_grain": "date"})", "time", "day", "single", ""},
      {R"({"x_dimension": "d", "time_grain": "hourly"})", "category", "", "single", ""},
      {R"({"x_dimension": "d", "reasoning_summary": {"selected_time_grain": "weekly"}})", "time", "week", "single", ""},
      {R"({"x_dimension": "d", "reasoning_summary": {"requested_time_grain": "Yearly"}})", "time", "year", "single", ""},
      {R"({"chart_family": "scatter", "x_dimension": "d", "time_grain": "month"})", "numeric", "month", "single", ""},
      {R"({"chart_family": "bar", "x_dimension": "Region", "breakout_dimension": " region "})", "category", "", "single", ""},
      {R"({"chart_family": "bar", "x_dimension": "r", "breakout_dimension": "c"})", "category", "", "grouped", "c"},
      {R"({"chart_family": "area", "x_dimension": "r", "breakout_dimension": "c", "group_mode": " STACKED "})",
       "category", "", "stacked", "c"},
      {R"({"chart_family": "combo", "x_dimension": "r"})", "category", "", "grouped", ""},
      {R"({"chart_family": "pie", "x_dimension": "r", "breakout_dimension": "c"})", "category", "", "single", "c"},
      {R"({"chart_family": "pie", "group_mode": "overlay"})", "category", "", "overlay", ""},
      {R"({"x_role": "numeric", "x_dimension": "price_month"})", "numeric", "month", "single", ""},
  };
  // A breakout that equals the axis column apart from letter case and outer spaces is removed, so
  // Region with " region " ends as single. Bar with another breakout becomes grouped, pie keeps
  // its breakout but stays single, and combo is grouped even without one. A given group_mode such
  // as " STACKED " wins after trimming and lowering.
  for (const auto& c : cases) {
    Json input = J(c.input);
    // Without a measure the result would be an empty object with no fields to check.
    input["measures"] = J(R"([{"column": "v"}])");
    const Json out = normalize_metric_spec(input);
    EXPECT_EQ(out["x_role"], c.x_role) << c.input;
    EXPECT_EQ(out["time_grain"], c.time_grain) << c.input;
    EXPECT_EQ(out["group_mode"], c.group_mode) << c.input;
    EXPECT_EQ(out["breakout_dimension"], c.breakout) << c.input;
  }
}

// When measures is filled, the older keys beside it are ignored: metric_col b adds no second
// measure and does not replace column a.
TEST(NormalizeMetricSpec, FieldsOfOtherKindsAndPrecedence) {
  const Json both = normalize_metric_spec(J(R"({"measures": [{"column": "a"}], "metric_col": "b", "filters": [{"column": "f", "value": 1}]})"));
  EXPECT_EQ(both["measures"].size(), 1u);
  EXPECT_EQ(both["measures"][0]["column"], "a");
  // Searches the whole dumped record for the quoted column name, so the filter is found wherever
  // it might have ended up.
  EXPECT_EQ(D(both).find("\"f\""), std::string::npos) << "top-level filters of the older form are not used";

  // These three keys are dropped for a bar chart; the projection test at the end shows x_metric
  // surviving for scatter.
  const Json bar = normalize_metric_spec(J(R"({"chart_family": "bar", "x_metric": "p", "x_aggregation": "sum",
                                              "label_dimension": "n", "measures": [{"column": "a"}]})"));
  EXPECT_FALSE(bar.contains("x_metric") || bar.contains("x_aggregation") || bar.contains("label_dimension"));

  // An edit_mode of spaces counts as not given and becomes rebuild, and an empty reasoning record
  // is left out instead of being kept as {}.
  const Json edit = normalize_metric_spec(J(R"({"edit_mode": "  ", "measures": [{"column": "a"}],
                                               "reasoning_summary": {}})"));
  EXPECT_EQ(edit["edit_mode"], "rebuild");
  EXPECT_FALSE(edit.contains("reasoning_summary"));
  // An empty chart_family gives way to chart_type. Other names for a family are matched without
  // regard to case, so SPLINE ends as line and DOUGHNUT as pie.
  EXPECT_EQ(normalize_metric_spec(J(R"({"chart_family": "", "chart_type": "SPLINE", "measures": [{}]})"))["chart_family"], "line");
  EXPECT_EQ(normalize_metric_spec(J(R"({"chart_family": "DOUGHNUT", "measures": [{}]})"))["chart_family"], "pie");
  // A reasoning record gets no keys it did not have.
  const Json r = normalize_metric_spec(J(R"({"measures": [{}], "reasoning_summary": {"why": 1}})"));
  EXPECT_EQ(D(r["reasoning_summary"]), R"({"why": 1})");
}

// Normalizing a canonical record again should change nothing, except for the listed keys. Callers
// that may normalize twice have to reckon with those.
TEST(NormalizeMetricSpec, ASecondPassMovesOnlyWhatTheRulesLeaveOpen) {
  struct Case {
    const char* input;
    // Top-level keys whose text differs between the first and the second result; an empty set
    // marks a record that is stable after one pass.
    std::set<std::string> moved;
  } cases[] = {
      // The series column of the older form that equals the time column apart from letter case.
      {R"({"time_dim": "Region", "series_dim": "region", "metric_col": "v"})", {"breakout_dimension"}},
      {R"({"x_dimension": "", "breakout_dimension": "day", "time_dim": "Day", "metric_col": "v"})", {"breakout_dimension"}},
      // The grain of a reasoning record whose selected grain was unusable; the record mirrors it.
      {R"({"measures": [{"column": "a"}],
           "reasoning_summary": {"selected_time_grain": "hourly", "requested_time_grain": "monthly"}})",
       {"time_grain", "reasoning_summary"}},
      // A list value holding a text with a comma stays one value once, and is split the next time.
      {R"({"measures": [{"column": "a", "filters": [{"column": "c", "operator": "in", "values": [["x,y"]]}]}]})",
       {"measures"}},
      // Everything else is a fixed point.
      {R"({"chart_type": "donut", "x_dimension": "order_ay", "measures": [{"metric": "v", "agg": "mean", "top_n": "3",
           "filters": [{"column": "c", "operator": "IN", "value": "a, b"}], "color": " red "}, {"column": "w"}],
           "base_filters": [{"column": "y", "value": 2024}], "style": {"palette": "Ocean", "colors": [" x "]},
           "presentation": {"reference_line": {"value": "3"}}, "reasoning_summary": {"selected_chart_family": "x"}})",
       {}},
  };
  for (const auto& c : cases) {
    const Json first = normalize_metric_spec(J(c.input));
    const Json second = normalize_metric_spec(first);
    // The loop visits only the keys of the first result, so an additional key in the second would
    // go unseen without this check.
    ASSERT_EQ(second.size(), first.size()) << c.input;
    for (const auto& [key, value] : first.items()) {
      // Compares two yes-or-no answers: whether the text changed and whether the key is listed. A
      // listed key that stops moving therefore fails just like an unlisted one that starts to.
      EXPECT_EQ(D(second[key]) != D(value), c.moved.count(key) == 1) << c.input << " " << key;
    }
  }
}

// The flat form has two slots for the axis column D and the breakout B. A time axis puts D in
// time_dim. On a category axis without a breakout D goes to series_dim, but for bar and radar B
// takes that slot and D appears in neither. Pie keeps D there and leaves B out, heatmap with a
// breakout fills both slots, and funnel on a time axis leaves series_dim empty.
TEST(ProjectMeasureToLegacy, DimensionsPerFamily) {
  // Family, x role, breakout ("" for none): time_dim, series_dim.
  struct Case {
    const char* family;
    const char* role;
    const char* breakout;
    const char* time_dim;
    const char* series_dim;
  } cases[] = {
      {"line", "time", "B", "D", "B"},      {"bar", "category", "B", "", "B"}, {"bar", "category", "", "", "D"},
      {"pie", "category", "B", "", "D"},    {"heatmap", "category", "B", "D", "B"},
      {"heatmap", "category", "", "", "D"}, {"funnel", "time", "B", "D", ""}, {"radar", "numeric", "B", "", "B"},
  };
  for (const auto& c : cases) {
    // The axis and the breakout have different names on purpose: equal ones would lose the
    // breakout during normalization.
    Json spec = {{"chart_family", c.family}, {"x_dimension", "D"}, {"x_role", c.role}, {"breakout_dimension", c.breakout},
                 {"measures", J(R"([{"column": "v"}])")}};
    const Json p = project_measure_to_legacy(spec);
    EXPECT_EQ(p["time_dim"], c.time_dim) << c.family << " " << c.role << " " << c.breakout;
    EXPECT_EQ(p["series_dim"], c.series_dim) << c.family << " " << c.role << " " << c.breakout;
  }
}

// In this pie chart a top_n of 0 comes out as 15, while 7 and the negative -3 are passed on
// unchanged.
TEST(ProjectMeasureToLegacy, LimitsTargetsAndHints) {
  const Json spec = J(R"({"chart_family": "pie", "x_dimension": "d", "breakout_dimension": "b", "time_grain": "month",
                          "measures": [{"column": "v", "top_n": 0, "target_value": 0, "max_value": ""},
                                       {"column": "v", "top_n": 7, "target_value": "", "max_value": 50},
                                       {"column": "v", "top_n": -3}]})");
  const Json p0 = project_measure_to_legacy(spec, 0), p1 = project_measure_to_legacy(spec, 1),
             p2 = project_measure_to_legacy(spec, 2);
  EXPECT_EQ(p0["top_n"], 15);
  EXPECT_EQ(p1["top_n"], 7);
  EXPECT_EQ(p2["top_n"], -3);
  // A target of 0 is a real value and is kept; the empty texts checked below lead to no key at
  // all.
  EXPECT_EQ(D(p0["target_value"]), "0");
  EXPECT_FALSE(p0.contains("max_value"));
  EXPECT_FALSE(p1.contains("target_value"));
  EXPECT_EQ(p1["max_value"], 50);
  // The table above shows that a pie's dimensions leave the breakout out, so split_expected is
  // where the flat record still tells of it.
  EXPECT_EQ(D(p0["_compiler_hints"]), R"({"time_grain": "month", "split_expected": true})");

  const Json scatter = J(R"({"chart_family": "scatter", "x_metric": "p", "label_dimension": "", "measures": [{}]})");
  // An empty label_dimension is left out like one that was never given, and with neither grain nor
  // breakout there is no hints record.
  const Json ps = project_measure_to_legacy(scatter);
  EXPECT_EQ(ps["x_metric"], "p");
  EXPECT_FALSE(ps.contains("label_dimension") || ps.contains("x_aggregation") || ps.contains("_compiler_hints"));

  // The projection is a new record: changing it changes neither the input nor a later projection.
  Json styled = J(R"({"measures": [{"column": "v"}], "style": {"colors": ["red"]}, "base_filters": [{"column": "a", "value": 1}]})");
  Json first = project_measure_to_legacy(styled);
  first["style"]["colors"][0] = "blue";
  // The flat record's filters include those of base_filters, so this write would reach the input
  // if the list were shared.
  first["filters"][0]["column"] = "z";
  EXPECT_EQ(styled["style"]["colors"][0], "red");
  // Projects again from the same input, which would also expose a result kept and reused between
  // calls.
  EXPECT_EQ(D(project_measure_to_legacy(styled)["style"]), R"({"colors": ["red"]})");
  EXPECT_EQ(project_measure_to_legacy(styled)["filters"][0]["column"], "a");
}

}  // namespace
}  // namespace vx::charts
