// The point budget of chart answers: indices kept, the budget walk over several traces, the
// report's shapes, which arrays of a trace are cut, and line charts drawn thinned answering
// what the cap makes of them drawn whole.
#include "charts/serving/payload_cap.h"

#include "charts/render/engine.h"
#include "charts/renderers/chart_test_frames.h"
#include "charts/serving/chart_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::charts {
namespace {

Json numbers(std::int64_t n, std::int64_t scale = 1) {
  Json out = Json::array();
  for (std::int64_t i = 0; i < n; ++i) out.push_back(i * scale);
  return out;
}

Json xy_trace(std::int64_t n) { return {{"type", "scatter"}, {"x", numbers(n)}, {"y", numbers(n, 2)}}; }

Json figure_of(const std::vector<std::int64_t>& sizes) {
  Json fig = {{"data", Json::array()}, {"layout", Json::object()}};
  for (std::int64_t n : sizes) fig["data"].push_back(xy_trace(n));
  return fig;
}

std::vector<std::int64_t> kept(const Json& fig) {
  std::vector<std::int64_t> out;
  for (const Json& t : fig["data"]) out.push_back(static_cast<std::int64_t>(t["x"].size()));
  return out;
}

TEST(PayloadCap, IndicesKept) {
  struct Case {
    std::int64_t length, max_points;
    std::size_t count;
    std::vector<std::int64_t> head, tail;  // the first and last indices
  } cases[] = {
      {5000, 2500, 2501, {0, 2, 4}, {4996, 4998, 4999}},
      {5001, 2500, 1668, {0, 3, 6}, {4995, 4998, 5000}},
      {3000, 2500, 1501, {0, 2}, {2998, 2999}},
      {2501, 2500, 1251, {0, 2}, {2498, 2500}},
      {10, 3, 4, {0, 4, 8, 9}, {0, 4, 8, 9}},
      {1000, 1, 2, {0, 999}, {0, 999}},
      {7, 7, 7, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}},
      {5, 0, 5, {0, 1}, {3, 4}},
      {5, -2, 5, {0, 1}, {3, 4}},
      {0, 10, 0, {}, {}},
      {-3, 10, 0, {}, {}},
  };
  for (const auto& c : cases) {
    const auto idx = _decimation_indices(c.length, c.max_points);
    ASSERT_EQ(idx.size(), c.count) << c.length << "/" << c.max_points;
    EXPECT_EQ(std::vector<std::int64_t>(idx.begin(), idx.begin() + c.head.size()), c.head) << c.length;
    EXPECT_EQ(std::vector<std::int64_t>(idx.end() - c.tail.size(), idx.end()), c.tail) << c.length;
  }
}

TEST(PayloadCap, EarlierTracesClaimTheBudgetFirst) {
  struct Case {
    std::vector<std::int64_t> sizes, kept;
    std::int64_t before, after;
    bool sampled;
  } cases[] = {
      // Allowances 2500 x 4, then 1996 and 328.
      {{5000, 5000, 5000, 5000, 5000, 5000}, {2501, 2501, 2501, 2501, 1668, 314}, 30000, 11986, true},
      // The twelfth trace fits exactly; the rest keep their first and last points.
      {std::vector<std::int64_t>(15, 1000),
       {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 2, 2, 2},
       15000,
       12006,
       true},
      {{20000, 100}, {2501, 100}, 20100, 2601, true},
      {{2500, 2500}, {2500, 2500}, 5000, 5000, false},
  };
  for (const auto& c : cases) {
    Json fig = figure_of(c.sizes);
    const Json report = cap_figure_payload(fig);
    EXPECT_EQ(kept(fig), c.kept);
    EXPECT_EQ(report, (Json{{"sampling_applied", c.sampled},
                            {"before", c.before},
                            {"after", c.after},
                            {"max_points_per_trace", 2500},
                            {"max_total_points", 12000}}));
  }
  // The limits passed are the ones used and echoed.
  Json fig = figure_of({10, 10});
  const Json report = cap_figure_payload(fig, 3, 5);
  EXPECT_EQ(kept(fig), (std::vector<std::int64_t>{4, 2}));
  EXPECT_EQ(report["after"], 6);
  EXPECT_EQ(report["max_points_per_trace"], 3);
  EXPECT_EQ(report["max_total_points"], 5);
}

TEST(PayloadCap, ReportShapes) {
  const Json five_zero = {{"sampling_applied", false},
                          {"before", 0},
                          {"after", 0},
                          {"max_points_per_trace", 2500},
                          {"max_total_points", 12000}};
  const Json three_zero = {{"sampling_applied", false}, {"before", 0}, {"after", 0}};
  struct Case {
    const char* name;
    Json fig;
    Json report;
  } cases[] = {
      {"no data", {{"layout", Json::object()}}, five_zero},
      {"empty data", {{"data", Json::array()}}, five_zero},
      {"data an object", {{"data", {{"x", numbers(5000)}}}}, three_zero},
      {"data null", {{"data", nullptr}}, three_zero},
  };
  for (auto& c : cases) {
    const Json before = c.fig;
    EXPECT_EQ(cap_figure_payload(c.fig), c.report) << c.name;
    EXPECT_EQ(c.fig, before) << c.name;
  }
}

TEST(PayloadCap, WhatIsCountedAndWhatIsCut) {
  Json grid = {{"type", "heatmap"}, {"z", {{1, 2}, {3, 4}}}, {"x", numbers(5000)}, {"y", numbers(5000)}};
  Json flat_z = {{"type", "scatter"}, {"z", Json::array()}, {"x", numbers(3000)}};
  Json text_only = {{"type", "scatter"}, {"text", numbers(5000)}};
  Json fig = {{"data", {"a trace name", 7, nullptr, grid, flat_z, text_only}}};
  const Json report = cap_figure_payload(fig);
  EXPECT_EQ(report["before"], 3000);
  EXPECT_EQ(report["after"], 1501);
  EXPECT_EQ(fig["data"][0], "a trace name");
  EXPECT_EQ(fig["data"][1], 7);
  EXPECT_TRUE(fig["data"][2].is_null());
  EXPECT_EQ(fig["data"][3], grid);
  EXPECT_EQ(fig["data"][4]["x"].size(), 1501u);
  EXPECT_EQ(fig["data"][5], text_only);
}

TEST(PayloadCap, PerPointArraysAreCutAlike) {
  Json customdata = Json::array();
  for (int i = 0; i < 5000; ++i) customdata.push_back({i, "p" + std::to_string(i)});
  Json trace = {{"type", "scatter"},
                {"x", numbers(5000)},
                {"y", numbers(5000, 3)},
                {"customdata", customdata},
                {"hovertext", numbers(5000)},
                {"marker",
                 {{"color", numbers(5000)},
                  {"size", numbers(5000)},
                  {"line", {{"color", numbers(5000)}}},
                  {"symbol", "circle"}}},
                {"error_y", {{"array", numbers(5000)}, {"visible", true}}},
                {"text", numbers(12)},
                {"name", "Satış"}};
  Json fig = {{"data", {trace}}};
  cap_figure_payload(fig);
  const Json& t = fig["data"][0];
  ASSERT_EQ(t["x"].size(), 2501u);
  for (const char* key : {"y", "customdata", "hovertext"}) EXPECT_EQ(t[key].size(), 2501u) << key;
  EXPECT_EQ(t["marker"]["color"].size(), 2501u);
  EXPECT_EQ(t["marker"]["size"].size(), 2501u);
  EXPECT_EQ(t["error_y"]["array"].size(), 2501u);
  EXPECT_EQ(t["marker"]["line"]["color"].size(), 5000u);  // two levels down: left whole
  EXPECT_EQ(t["marker"]["symbol"], "circle");
  EXPECT_EQ(t["text"].size(), 12u);  // another length: not per point
  EXPECT_EQ(t["name"], "Satış");
  // Every kept index lands on the same point in every array, the last one included.
  for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{1249}, std::size_t{2499}, std::size_t{2500}}) {
    const std::int64_t i = t["x"][k].get<std::int64_t>();
    EXPECT_EQ(i, k == 2500 ? 4999 : static_cast<std::int64_t>(2 * k));
    EXPECT_EQ(t["y"][k], 3 * i);
    EXPECT_EQ(t["customdata"][k], (Json{i, "p" + std::to_string(i)}));
    EXPECT_EQ(t["marker"]["color"][k], i);
  }
}

TEST(PayloadCap, PointCountIsTheLongestCountedArray) {
  // n is 4000 (y); allowance 2500 cuts every 4000-element array to 2001 and leaves x whole.
  Json fig = {{"data", {{{"x", numbers(3000)}, {"y", numbers(4000)}, {"customdata", numbers(4000)}}}}};
  const Json report = cap_figure_payload(fig);
  EXPECT_EQ(report["before"], 4000);
  EXPECT_EQ(report["after"], 2001);
  EXPECT_EQ(fig["data"][0]["x"].size(), 3000u);
  EXPECT_EQ(fig["data"][0]["y"].size(), 2001u);
  EXPECT_EQ(fig["data"][0]["customdata"].size(), 2001u);

  // Pie: labels and values, the last one kept.
  Json labels = Json::array(), values = Json::array();
  for (int i = 0; i < 3000; ++i) labels.push_back("L" + std::to_string(i)), values.push_back(i);
  Json pie = {{"data", {{{"type", "pie"}, {"labels", labels}, {"values", values}}}}};
  cap_figure_payload(pie);
  EXPECT_EQ(pie["data"][0]["labels"].size(), 1501u);
  EXPECT_EQ(pie["data"][0]["labels"].back(), "L2999");
  EXPECT_EQ(pie["data"][0]["values"].back(), 2999);

  // An allowance of 1 keeps both points of a two-point trace.
  Json two = figure_of({2500, 2500, 2500, 2500, 1999, 2});
  const Json spent = cap_figure_payload(two);
  EXPECT_EQ(kept(two), (std::vector<std::int64_t>{2500, 2500, 2500, 2500, 1999, 2}));
  EXPECT_EQ(spent["sampling_applied"], true);  // the last trace was "thinned" to both its points
  Json tiny = figure_of({2});
  cap_figure_payload(tiny, 1, 1);
  EXPECT_EQ(kept(tiny), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(_estimate_trace_points(Json::array({1, 2, 3})), 0);
}

// Line and area charts with a breakout whose series hold more points than the answer keeps:
// drawn within the budget, their answer is the one of the same chart drawn whole and cut by the
// cap (the same points, axis ticks and report).
TEST(PayloadCap, ChartsDrawnWithinTheBudgetAnswerWhatTheCapMakesOfThemWhole) {
  using namespace vx::charts::testing;
  // Series of 9000 to 30 points: the first cut to the trace allowance, the later ones to what is
  // left of the total. Their totals fall with their sizes, so the legend keeps this order.
  const std::vector<std::int64_t> sizes = {9000, 5001, 5000, 5000, 4000, 3000, 400, 30};
  std::vector<double> x, v;
  std::vector<std::string> x_text, series;
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    for (std::int64_t i = 0; i < sizes[s]; ++i) {
      // Rows of a series out of x order, as a grouped query may give them.
      const auto xi = (i * 7919) % sizes[s];
      x.push_back(static_cast<double>(xi));
      x_text.push_back("P-" + std::to_string(xi * 3 + static_cast<std::int64_t>(s)));
      v.push_back(1.0 + static_cast<double>((i * 31) % 97));
      series.push_back("s" + std::to_string(s));
    }
  }
  struct Case {
    const char* name;
    const char* family;
    Column x;
    Json presentation;
  } cases[] = {
      {"numbers on the x axis", "line", reals(x), Json::object()},
      {"texts on the x axis, shortened to sampled ticks", "line", texts(x_text), Json::object()},
      {"a trend trace after the series", "line", reals(x), {{"overlay_line", true}}},
      {"an area chart", "area", texts(x_text), Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame df = frame_of({{"x", c.x}, {"grp", texts(series)}, {"metric_value", reals(v)}});
    RenderOptions options;
    options.series_col = "grp";
    options.presentation = c.presentation;
    options.style = {{"palette", "vivid"}};
    ChartResult whole = render_chart_from_metric_spec(Json::object(), &df, c.family, "x", {"metric_value"}, options);
    options.point_budget = PointBudget();
    ChartResult thin = render_chart_from_metric_spec(Json::object(), &df, c.family, "x", {"metric_value"}, options);
    ASSERT_TRUE(thin && whole);
    EXPECT_TRUE(whole->thinned_traces.empty());
    EXPECT_EQ(thin->thinned_traces,
              (PointsBeforeSampling{{0, 9000}, {1, 5001}, {2, 5000}, {3, 5000}, {4, 4000}, {5, 3000}, {6, 400}, {7, 30}}));
    EXPECT_EQ(whole->figure.data()[0]["x"].size(), 9000u);
    EXPECT_EQ(thin->figure.data()[0]["x"].size(), 2251u);
    EXPECT_EQ(thin->dataframe.num_rows(), x.size()) << "the frame shown stays whole";

    const Json thin_payload = build_chart_json_payload(std::move(thin->figure), "t", "e", "x", "metric_value",
                                                       &thin->dataframe, false, "auto", 6, {}, thin->thinned_traces);
    const Json whole_payload =
        build_chart_json_payload(std::move(whole->figure), "t", "e", "x", "metric_value", &whole->dataframe);
    EXPECT_EQ(thin_payload["performance"], whole_payload["performance"]);
    EXPECT_EQ(thin_payload["performance"]["before"], c.presentation.empty() ? 31431 : 2 * 31431);
    EXPECT_EQ(thin_payload["performance"]["sampling_applied"], true);
    EXPECT_EQ(thin_payload["layout"], whole_payload["layout"]);
    EXPECT_EQ(thin_payload["forecast"], whole_payload["forecast"]);
    ASSERT_EQ(thin_payload["data"].size(), whole_payload["data"].size());
    for (std::size_t i = 0; i < thin_payload["data"].size(); ++i)
      EXPECT_EQ(thin_payload["data"][i], whole_payload["data"][i]) << "trace " << i;
  }
}

// Lines and areas without a breakout, one trace per measure over more rows than the answer
// keeps: drawn within the budget, the same answer as drawn whole and cut by the cap, whatever the
// x column holds (texts with repeats and missing ones, numbers) and with a trend trace after.
TEST(PayloadCap, OneTracePerMeasureDrawnWithinTheBudgetAnswersWhatTheCapMakesOfItWhole) {
  using namespace vx::charts::testing;
  constexpr std::int64_t kRows = 9000;
  std::vector<double> x, v, w;
  std::vector<std::string> x_text;
  std::vector<Json> x_objects;
  for (std::int64_t i = 0; i < kRows; ++i) {
    // Rows out of x order; every x text twice, as rows of a frame that is not grouped may be.
    const auto xi = (i * 7919) % kRows;
    x.push_back(static_cast<double>(xi));
    x_text.push_back("Kategori " + std::to_string(xi / 2));
    x_objects.push_back(xi % 1000 == 0 ? Json(nullptr) : Json("K" + std::to_string(xi)));
    v.push_back(1.0 + static_cast<double>((i * 31) % 97));
    w.push_back(static_cast<double>((i * 17) % 89));
  }
  struct Case {
    const char* name;
    const char* family;
    Column x;
    std::vector<std::string> measures;
    Json presentation;
    PointsBeforeSampling thinned;
  } cases[] = {
      {"texts on the x axis", "line", texts(x_text), {"metric_value"}, Json::object(), {{0, kRows}}},
      {"missing texts on the x axis", "line", objects(x_objects), {"metric_value"}, Json::object(), {{0, kRows}}},
      {"numbers on the x axis, a trend trace after", "line", reals(x), {"metric_value"}, {{"overlay_line", true}},
       {{0, kRows}}},
      {"two measures", "line", texts(x_text), {"metric_value", "other"}, Json::object(), {{0, kRows}, {1, kRows}}},
      {"an area chart of two measures", "area", reals(x), {"metric_value", "other"}, Json::object(),
       {{0, kRows}, {1, kRows}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame df = frame_of({{"x", c.x}, {"metric_value", reals(v)}, {"other", reals(w)}});
    RenderOptions options;
    options.presentation = c.presentation;
    options.style = {{"palette", "vivid"}};
    ChartResult whole = render_chart_from_metric_spec(Json::object(), &df, c.family, "x", c.measures, options);
    options.point_budget = PointBudget();
    ChartResult thin = render_chart_from_metric_spec(Json::object(), &df, c.family, "x", c.measures, options);
    ASSERT_TRUE(thin && whole);
    EXPECT_TRUE(whole->thinned_traces.empty());
    EXPECT_EQ(thin->thinned_traces, c.thinned);
    EXPECT_EQ(thin->figure.data()[0]["x"].size(), 2251u);  // every fourth point and the last
    EXPECT_EQ(thin->dataframe.num_rows(), static_cast<std::size_t>(kRows)) << "the frame shown stays whole";

    const Json thin_payload = build_chart_json_payload(std::move(thin->figure), "t", "e", "x", "metric_value",
                                                       &thin->dataframe, false, "auto", 6, {}, thin->thinned_traces);
    const Json whole_payload =
        build_chart_json_payload(std::move(whole->figure), "t", "e", "x", "metric_value", &whole->dataframe);
    EXPECT_EQ(thin_payload["performance"], whole_payload["performance"]);
    EXPECT_EQ(thin_payload["performance"]["sampling_applied"], true);
    EXPECT_EQ(thin_payload["layout"], whole_payload["layout"]);
    EXPECT_EQ(thin_payload["forecast"], whole_payload["forecast"]);
    ASSERT_EQ(thin_payload["data"].size(), whole_payload["data"].size());
    for (std::size_t i = 0; i < thin_payload["data"].size(); ++i)
      EXPECT_EQ(thin_payload["data"][i], whole_payload["data"][i]) << "trace " << i;
  }
}

}  // namespace
}  // namespace vx::charts
