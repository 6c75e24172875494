// Pie charts and the gauge with its band colours.
#include "charts/renderers/chart_test_frames.h"
#include "charts/renderers/gauge_renderer.h"
#include "charts/renderers/pie_renderer.h"
#include "platform/py/errors.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using namespace vx::charts::testing;

// The values 0 to 19 rise with the year and the one at 2003 is missing. A call without a row limit
// keeps fifteen slices, the largest first: 19 for 2019 down to 5 for 2005.
TEST(PieChart, SingleMeasureDrawsTheLargestRows) {
  std::vector<std::int64_t> label;
  std::vector<double> v;
  for (int i = 0; i < 20; ++i) {
    label.push_back(2000 + i);
    // The gap sits among the small values, so it falls outside the first fifteen and shows only
    // when all rows are asked for.
    v.push_back(i == 3 ? kNaN : i);
  }
  const Frame df = frame_of({{"year", ints(label)}, {"metric_value", reals(v)}});
  const auto r = build_pie_chart(Json::object(), &df, "year", {"metric_value"}, {{"hole", 0.5}}, {{"x", 1}});
  ASSERT_EQ(r->figure.trace_count(), 1u);
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["type"], "pie");
  ASSERT_EQ(t["labels"].size(), 15u);
  EXPECT_EQ(t["labels"][0], "2019") << "labels are texts";
  EXPECT_EQ(t["values"][0], 19.0);
  EXPECT_EQ(t["labels"][14], "2005");
  // The custom data repeats the label texts, so a year arrives there as "2019" and not as a
  // number.
  EXPECT_EQ(t["customdata"], t["labels"]);
  EXPECT_EQ(t["hole"], 0.5);
  EXPECT_EQ(t["hovertemplate"], "%{label}<br>%{value:,.2f}<extra></extra>");
  EXPECT_FALSE(t.contains("marker")) << "colours come from the global style pass";
  // The cut to fifteen touches only the trace: the returned frame keeps all twenty rows in input
  // order, 2000 first.
  EXPECT_EQ(r->dataframe.num_rows(), 20u);
  EXPECT_EQ(r->dataframe.column("year").ints()[0], 2000);

  // Every row when top_n is larger; the missing value comes last.
  const auto all = build_pie_chart(Json::object(), &df, "year", {}, nullptr, nullptr, 50);
  EXPECT_EQ(trace(*all, 0)["labels"].size(), 20u);
  EXPECT_EQ(trace(*all, 0)["labels"][19], "2003");
  EXPECT_TRUE(trace(*all, 0)["values"][19].is_null());
  // With an empty measure list the metric_value column is drawn, and without a style the hole
  // falls back to 0.35.
  EXPECT_EQ(all->y_column, "metric_value");
  EXPECT_EQ(trace(*all, 0)["hole"], 0.35);
}

// With several measures the single row is turned on its side: one slice per column, in the order
// asked for, neither ranked nor in frame order. A missing total becomes 0.0 here, while the
// single-measure pie keeps it as null.
TEST(PieChart, SeveralMeasuresAreOneSliceEach) {
  const Frame totals = frame_of({{"Ciro", reals({1200.5})}, {"Maliyet", ints({800})}, {"Boş", reals({kNaN})}});
  const auto r = build_pie_chart(Json::object(), &totals, "", {"Maliyet", "Ciro", "Boş"});
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["labels"], Json({"Maliyet", "Ciro", "Boş"}));
  EXPECT_EQ(t["values"], Json({800, 1200.5, 0.0}));
  EXPECT_FALSE(t.contains("customdata"));
  EXPECT_EQ(r->x_column, "");
  EXPECT_EQ(r->y_column, "Maliyet");
  // No frame and a frame without rows both give an empty result, so callers have to test it before
  // reading the figure.
  EXPECT_FALSE(build_pie_chart(Json::object(), nullptr, "", {}));
  const Frame no_rows = frame_of({{"Ciro", reals({})}});
  EXPECT_FALSE(build_pie_chart(Json::object(), &no_rows, "", {"Ciro"}));
}

// Without a given top the scale ends at 1.2 times the larger of value and target: 50 with target
// 80 gives 96, 250 gives 300. It is 100 when that leaves nothing positive, as for -10, and also
// when the given top is 0 or negative. A positive top is kept even below the value, as 50 for a
// value of 80.
TEST(Gauge, ScaleTargetAndBands) {
  struct Case {
    Json current, target, top;
    const char* mode;
    double value, scale_top;
  } cases[] = {
      {nullptr, nullptr, nullptr, "gauge+number", 0.0, 100.0}, {50, 80, nullptr, "gauge+number+delta", 50.0, 96.0},
      {250, nullptr, nullptr, "gauge+number", 250.0, 300.0},   {-10, nullptr, nullptr, "gauge+number", -10.0, 100.0},
      {80, nullptr, 0, "gauge+number", 80.0, 100.0},           {80, nullptr, -5, "gauge+number", 80.0, 100.0},
      {80, nullptr, 50, "gauge+number", 80.0, 50.0},           {10, 0, nullptr, "gauge+number+delta", 10.0, 12.0},
      {"12.5", nullptr, nullptr, "gauge+number", 12.5, 15.0},
  };
  for (const Case& c : cases) {
    const ChartRenderResult r = build_gauge_chart(Json::object(), c.current, c.target, c.top);
    const std::string where = c.current.dump() + " " + c.target.dump() + " " + c.top.dump();
    ASSERT_EQ(r.figure.trace_count(), 1u);
    const Json& t = trace(r, 0);
    EXPECT_EQ(t["type"], "indicator");
    EXPECT_EQ(t["mode"], c.mode) << where;
    EXPECT_DOUBLE_EQ(t["value"].get<double>(), c.value) << where;
    const Json& g = t["gauge"];
    EXPECT_TRUE(g["axis"]["range"][0].is_null());
    EXPECT_DOUBLE_EQ(g["axis"]["range"][1].get<double>(), c.scale_top) << where;
    // The two bands end at 50% and 85% of the scale, so a scale of 96 has them at 48 and 81.6.
    EXPECT_DOUBLE_EQ(g["steps"][0]["range"][1].get<double>(), c.scale_top * 0.5) << where;
    EXPECT_DOUBLE_EQ(g["steps"][1]["range"][1].get<double>(), c.scale_top * 0.85) << where;
    // A null target is what switches the delta and the threshold off. A target of 0 still draws
    // both, as the row with value 10 and target 0 shows.
    EXPECT_EQ(t.contains("delta"), !c.target.is_null()) << where;
    EXPECT_EQ(g.contains("threshold"), !c.target.is_null()) << where;
    if (!c.target.is_null()) {
      EXPECT_EQ(t["delta"], Json({{"reference", c.target}}));
      EXPECT_EQ(g["threshold"],
                Json({{"line", {{"color", "red"}, {"width", 4}}}, {"thickness", 0.75}, {"value", c.target}}));
    }
    EXPECT_DOUBLE_EQ(r.dataframe.column("max_value").floats()[0], c.scale_top) << where;
    EXPECT_EQ(r.dataframe.num_rows(), 1u);
  }
  const ChartRenderResult r = build_gauge_chart(Json::object(), 50, 80);
  EXPECT_EQ(trace(r, 0)["domain"], Json({{"x", {0, 1}}, {"y", {0, 1}}}));
  EXPECT_EQ(trace(r, 0)["gauge"]["bar"]["color"], "#4F46E5");
  EXPECT_EQ(r.dataframe.columns(), std::vector<std::string>({"metric_value", "target_value", "max_value"}));
  EXPECT_EQ(r.dataframe.column("target_value").json_at(0), 80);
  EXPECT_TRUE(build_gauge_chart(Json::object(), 1).dataframe.column("target_value").json_at(0).is_null());
  EXPECT_EQ(r.x_column, "");
  EXPECT_EQ(r.y_column, "metric_value");
  EXPECT_EQ(r.figure.layout(), Json::object()) << "only the template";

  // A current value may be numeric text, as "12.5" in the table, and other text is a ValueError. A
  // target gets no such conversion: even "80" is a TypeError.
  EXPECT_THROW(build_gauge_chart(Json::object(), "abc"), vx::py::ValueError);
  EXPECT_THROW(build_gauge_chart(Json::object(), 1, "80"), vx::py::TypeError);
}

// The title falls back step by step: the given one, then the spec's metric_col, then "Gauge".
// Empty text counts as not given at both steps.
TEST(Gauge, TitleAndColours) {
  struct Case {
    Json spec, title;
    const char* expected;
  } titles[] = {
      {Json::object(), "Ciro", "Ciro"},
      {{{"metric_col", "amount"}}, "", "amount"},
      {{{"metric_col", ""}}, nullptr, "Gauge"},
  };
  for (const Case& c : titles) {
    const ChartRenderResult r = build_gauge_chart(c.spec, 1, nullptr, nullptr, c.title);
    EXPECT_EQ(trace(r, 0)["title"], Json({{"text", c.expected}, {"font", {{"size", 18}}}})) << c.spec.dump();
  }
  // The trace's name: the measure's label, but for the placeholder of an unnamed one ("Measure 1"),
  // which gives way to its column.
  const std::pair<Json, const char*> names[] = {
      {{{"metric_label", "Ciro"}, {"metric_col", "amount"}}, "Ciro"},
      {{{"metric_label", "Measure 1"}, {"metric_col", "amount"}}, "amount"},
      {{{"metric_label", "Measure 12"}, {"metric_col", "*"}}, "Measure 12"},
      {{{"metric_label", "Measure one"}, {"metric_col", "amount"}}, "Measure one"},
  };
  // Only a label of "Measure" and a number gives way, and only to a real column: "Measure 12" over
  // "*" stays, as does "Measure one".
  for (const auto& [spec, name] : names)
    EXPECT_EQ(trace(build_gauge_chart(spec, 1, nullptr, nullptr, nullptr), 0)["name"], name) << spec.dump();
  const ChartRenderResult styled =
      build_gauge_chart(Json::object(), 1, nullptr, nullptr, nullptr, {{"colors", Json::array({" #1f77b4 "})}});
  const Json& steps = trace(styled, 0)["gauge"];
  EXPECT_EQ(steps["bar"]["color"], "#1f77b4");
  // Both band colours are the bar colour blended towards white. For red 0x1f, 31 + 0.82 * 224 =
  // 214.68 rounds to 215, which is D7, and 31 + 0.62 * 224 = 169.88 gives AA.
  EXPECT_EQ(steps["steps"][0]["color"], "#D7E7F2");
  EXPECT_EQ(steps["steps"][1]["color"], "#AACBE2");
}

TEST(Gauge, ColourFunctions) {
  using namespace gauge;
  EXPECT_EQ(_gauge_step_colors("#1F77B4"), std::make_pair(Json("#D7E7F2"), Json("#AACBE2")));
  EXPECT_EQ(_gauge_step_colors("#1f77b4"), std::make_pair(Json("#D7E7F2"), Json("#AACBE2")));
  // A null or blank colour uses the bands of the default blue. A colour that is not six hex digits
  // cannot be blended, so both bands get its own text unchanged.
  EXPECT_EQ(_gauge_step_colors(nullptr), std::make_pair(Json("#D7E7F2"), Json("#AACBE2")));
  EXPECT_EQ(_gauge_step_colors("  "), std::make_pair(Json("#D7E7F2"), Json("#AACBE2")));
  EXPECT_EQ(_gauge_step_colors("darkblue"), std::make_pair(Json("darkblue"), Json("darkblue")));
  EXPECT_EQ(_gauge_step_colors("#abc"), std::make_pair(Json("#abc"), Json("#abc")));
  struct Blend {
    const char *color, *target;
    double ratio;
    const char* expected;
  } blends[] = {
      {"#000000", "#FFFFFF", 0.5, "#808080"},  // 127.5 rounds to the even 128
      {"#010101", "#000000", 0.5, "#000000"},  // 0.5 to 0
      {"#030303", "#000000", 0.5, "#020202"},  // 1.5 to 2
      {"#102030", "#ffffff", 2, "#FFFFFF"},      {"#a0b0c0", "#ffffff", -1, "#A0B0C0"},
      {" ##a0b0c0 ", "#fff", 0.5, " ##a0b0c0 "}, {"#GG0000", "#FFFFFF", 0.5, "#GG0000"},
  };
  // The ratio is held to 0..1: 2 gives the target itself and -1 the colour in upper case. If
  // either colour cannot be read, the first comes back exactly as passed, spaces included.
  for (const Blend& b : blends) EXPECT_EQ(_blend_hex(b.color, b.target, b.ratio), b.expected) << b.color;
  EXPECT_EQ(_hex_to_rgb(" ##0a0B0c "), (std::array<int, 3>{10, 11, 12}));
  EXPECT_FALSE(_hex_to_rgb("#abc"));
  EXPECT_FALSE(_hex_to_rgb(nullptr));
  EXPECT_FALSE(_hex_to_rgb("#12345z"));
  EXPECT_EQ(_rgb_to_hex({1, 171, 255}), "#01ABFF");
}

}  // namespace
}  // namespace vx::charts
