// The engine's own treemap, sunburst, waterfall and radar builders.
#include "charts/render/own_builders.h"
#include "charts/renderers/chart_test_frames.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using namespace vx::charts::testing;

// (id, label, parent, value) of every node.
std::vector<std::tuple<std::string, std::string, std::string, double>> nodes(const ChartRenderResult& r) {
  const Json& t = trace(r, 0);
  std::vector<std::tuple<std::string, std::string, std::string, double>> out;
  // The four arrays run in parallel, so index i describes the same node in each.
  for (std::size_t i = 0; i < t["ids"].size(); ++i) {
    out.emplace_back(t["ids"][i], t["labels"][i], t["parents"][i], t["values"][i].get<double>());
  }
  // Sorting by id makes the comparison independent of the order in which a builder lists its
  // nodes.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HierarchyCharts, TwoLevelsWithPreparedValues) {
  // The first two rows add up to 15.5 for TR/Ankara, with the text "12" read as a number. The -7
  // counts by its size as 7, and "abc" and null count as 0. The last three rows lack a country or
  // a city, so none of their 100s may show up in a sum.
  const Frame df = frame_of({{"country", objects({"TR", "TR", "TR", "DE", "DE", " ", nullptr, "DE"})},
                             {"city", objects({"Ankara", "Ankara", " İzmir ", "Ankara", "Köln", "x", "y", ""})},
                             {"v", objects({"12", 3.5, -7, "abc", nullptr, 100, 100, 100})}});
  for (const bool sunburst : {false, true}) {
    // The second measure is not in the frame and must not matter: the first one is used.
    const auto r = sunburst
                       ? _build_sunburst_chart(Json::object(), &df, "country", {"v", "other"}, Json::object(), "city")
                       : _build_treemap_chart(Json::object(), &df, "country", {"v", "other"}, Json::object(), "city");
    ASSERT_TRUE(r);
    const Json& t = trace(*r, 0);
    EXPECT_EQ(t["type"], sunburst ? "sunburst" : "treemap");
    // Rows with a missing or blank label at any level are left out; labels keep their blanks.
    using N = std::tuple<std::string, std::string, std::string, double>;
    // Ids join the levels with a slash, so the two cities named Ankara stay separate nodes. A
    // region without any usable value is still listed, with 0.
    EXPECT_EQ(nodes(*r), (std::vector<N>{{"DE", "DE", "", 0.0},
                                         {"DE/Ankara", "Ankara", "DE", 0.0},
                                         {"DE/Köln", "Köln", "DE", 0.0},
                                         {"TR", "TR", "", 22.5},
                                         {"TR/ İzmir ", " İzmir ", "TR", 7.0},
                                         {"TR/Ankara", "Ankara", "TR", 15.5}}));
    // With "total" a parent's value already includes its children, so it must equal their sum: 7 +
    // 15.5 = 22.5 for TR.
    EXPECT_EQ(t["branchvalues"], "total");
    EXPECT_EQ(t["hovertemplate"], "%{label}<br>%{value:,.2f}<extra></extra>");
    EXPECT_EQ(t.contains("textinfo"), !sunburst);
    if (!sunburst) {
      EXPECT_EQ(t["textinfo"], "label+value+percent parent");
    }
    EXPECT_EQ(layout(*r)["legend"], Json({{"tracegroupgap", 0}}));
    EXPECT_EQ(layout(*r)["margin"], Json({{"t", 60}}));
    EXPECT_EQ(r->y_column, "v");
    EXPECT_EQ(r->dataframe.num_rows(), 8u) << "the frame as received";
    // Still the text "12": the values are prepared apart from the caller's data.
    EXPECT_EQ(r->dataframe.column("v").objects()[0], "12");
  }
}

TEST(HierarchyCharts, OneLevelAndNothingToDraw) {
  const Frame df = frame_of({{"p", texts({"a", "a", "b"})}, {"c", texts({"x", "y", "x"})}, {"v", ints({1, 2, 3})}});
  // An empty series, the path column itself and an unknown column all leave a single level. Then a
  // = 1 + 2 = 3 and b = 3.
  for (const std::string_view series : {std::string_view(), std::string_view("p"), std::string_view("nope")}) {
    const auto r = _build_treemap_chart(Json::object(), &df, "p", {"v"}, Json::object(), series);
    EXPECT_EQ(trace(*r, 0)["ids"], Json({"a", "b"})) << series;
    EXPECT_EQ(trace(*r, 0)["values"], Json({3, 3})) << "integer sums stay integers";
  }
  const Frame blanks = frame_of({{"p", texts({" ", ""})}, {"v", ints({1, 2})}});
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(_build_treemap_chart(Json::object(), &blanks, "p", {"v"}, Json::object()));
  // The first measure decides: it is missing, so the chart is refused although "v" exists. The
  // radar builder instead skips to the measures it finds.
  EXPECT_FALSE(_build_treemap_chart(Json::object(), &df, "p", {"missing", "v"}, Json::object()));
  EXPECT_FALSE(_build_treemap_chart(Json::object(), &df, "", {"v"}, Json::object()));
  EXPECT_FALSE(_build_sunburst_chart(Json::object(), &df, "p", {}, Json::object()));
  // Reading the output also ends the capture, which has to happen before the next one starts, as
  // gtest allows one at a time.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "refusals print nothing";

  // A drawing error (the level column is missing) is printed with the builder's tag.
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(_build_sunburst_chart(Json::object(), &df, "nope", {"v"}, Json::object()));
  // rfind with position 0 is a test for a prefix, so the rest of the message may vary.
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("[sunburst_renderer] error: ", 0), 0u);
}

TEST(WaterfallChart, OneRelativeBarPerRow) {
  // Covers a repeated step, a missing label, a negative amount and values that are not numbers.
  const Frame df = frame_of({{"step", objects({"Açılış", "İade", "Açılış", nullptr})},
                             {"v", objects({100, -30, "abc", nullptr})},
                             {"extra", ints({1, 2, 3, 4})}});
  const auto r =
      _build_waterfall_chart({{"style", {{"template", "plotly_dark"}}}}, &df, "step", {"v", "extra"}, Json::object());
  ASSERT_TRUE(r);
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["type"], "waterfall");
  EXPECT_EQ(t["x"], Json({"Açılış", "İade", "Açılış", "None"})) << "rows are neither merged nor dropped";
  // The sign is kept here, unlike in the hierarchy charts; "abc" and null become 0, so their bars
  // keep their place.
  EXPECT_EQ(t["y"], Json({100.0, -30.0, 0.0, 0.0}));
  EXPECT_EQ(t["measure"], Json({"relative", "relative", "relative", "relative"}));
  EXPECT_EQ(t["increasing"], Json({{"marker", {{"color", "#2ecc71"}}}}));
  EXPECT_EQ(t["decreasing"], Json({{"marker", {{"color", "#e74c3c"}}}}));
  EXPECT_EQ(t["connector"], Json({{"line", {{"color", "#888"}, {"width", 1}}}}));
  EXPECT_EQ(t["hovertemplate"], "%{x}<br>%{y:,.2f}<extra></extra>");
  // Compares the whole layout, so any further layout setting from the builder would fail here.
  EXPECT_EQ(layout(*r), Json({{"showlegend", false}}));
  // The template comes from the spec's style, as the style argument is an empty object.
  EXPECT_EQ(r->figure.template_name(), "plotly_dark");
  EXPECT_EQ(r->y_column, "v");
  EXPECT_EQ(r->dataframe.num_columns(), 3u);

  // A missing step column or measure gives no chart instead of an exception.
  EXPECT_FALSE(_build_waterfall_chart(Json::object(), &df, "nope", {"v"}, Json::object()));
  EXPECT_FALSE(_build_waterfall_chart(Json::object(), &df, "step", {"nope"}, Json::object()));
}

TEST(RadarChart, CapAtFifteenByTheFirstMeasure) {
  // Row i holds the value i in "a" as long as i is below with_values, and NaN after that. Rising
  // values mean that a ranked result starts with the last row and an unranked one with c0.
  auto frame = [](int rows, int with_values) {
    std::vector<std::string> k;
    std::vector<double> a, b;
    for (int i = 0; i < rows; ++i) {
      k.push_back("c" + std::to_string(i));
      a.push_back(i < with_values ? i : kNaN);
      b.push_back(1);
    }
    return frame_of({{"k", texts(k)}, {"a", reals(a)}, {"b", reals(b)}});
  };
  const Frame fifteen = frame(15, 15);
  const auto all = _build_radar_chart(Json::object(), &fifteen, "k", {"a"}, Json::object());
  // Fifteen points plus the first one repeated to close the outline.
  EXPECT_EQ(trace(*all, 0)["theta"].size(), 16u);
  EXPECT_EQ(trace(*all, 0)["theta"][0], "c0") << "fifteen rows keep their order";
  EXPECT_EQ(trace(*all, 0)["theta"][15], "c0") << "closed";

  const Frame sixteen = frame(16, 16);
  const auto cut = _build_radar_chart(Json::object(), &sixteen, "k", {"a"}, Json::object());
  // One row over the limit turns on ranking by "a": c15 comes first and c0, with the smallest
  // value, is dropped, so c1 is last.
  EXPECT_EQ(trace(*cut, 0)["theta"][0], "c15");
  EXPECT_EQ(trace(*cut, 0)["theta"][14], "c1");
  EXPECT_EQ(trace(*cut, 0)["r"][0], 15.0);
  // The cut applies to the drawing; the returned frame keeps all rows.
  EXPECT_EQ(cut->dataframe.num_rows(), 16u);

  // Twelve values among twenty rows: those, largest first, then the first three without one.
  const Frame gaps = frame(20, 12);
  const auto g = _build_radar_chart(Json::object(), &gaps, "k", {"a"}, Json::object());
  const Json& theta = trace(*g, 0)["theta"];
  EXPECT_EQ(theta[0], "c11");
  EXPECT_EQ(theta[11], "c0");
  EXPECT_EQ(theta[12], "c12");
  EXPECT_EQ(theta[14], "c14");
  // A row without a value is drawn at 0 and not as NaN.
  EXPECT_EQ(trace(*g, 0)["r"][12], 0.0);
}

TEST(RadarChart, TracesPerMeasureTheFrameHas) {
  const Frame df = frame_of({{"k", texts({"hız", "güç"})}, {"a", objects({1, "abc"})}, {"b", ints({3, 4})}});
  const Json style = {{"colors", Json::array({"#111111", "#222222"})}};
  // "missing" is skipped without using up a colour, so "a" gets the first one. "a" is listed twice
  // and drawn twice, which makes three traces.
  const auto r = _build_radar_chart(Json::object(), &df, "k", {"missing", "a", "b", "a"}, style);
  ASSERT_EQ(r->figure.trace_count(), 3u);
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["type"], "scatterpolar");
  // "abc" counts as 0, and the first value is repeated at the end, as in theta.
  EXPECT_EQ(t["r"], Json({1.0, 0.0, 1.0}));
  EXPECT_EQ(t["theta"], Json({"hız", "güç", "hız"}));
  EXPECT_EQ(t["fill"], "toself");
  EXPECT_EQ(t["name"], "a");
  EXPECT_EQ(t["line"], Json({{"color", "#111111"}}));
  EXPECT_EQ(t["hovertemplate"], "a: %{r:,.2f}<extra></extra>");
  EXPECT_EQ(trace(*r, 1)["line"]["color"], "#222222");
  // The third trace takes colour 2 % 2 = 0, the first of the two.
  EXPECT_EQ(trace(*r, 2)["line"]["color"], "#111111") << "colours repeat";
  EXPECT_EQ(trace(*r, 2)["name"], "a");
  EXPECT_EQ(layout(*r)["polar"], Json({{"radialaxis", {{"visible", true}}}}));
  // The first measure that the frame really has, not the first one asked for.
  EXPECT_EQ(r->y_column, "a");

  EXPECT_FALSE(_build_radar_chart(Json::object(), &df, "k", {"missing"}, Json::object()));
  EXPECT_FALSE(_build_radar_chart(Json::object(), &df, "nope", {"a"}, Json::object()));

  // More than fifteen rows ranked by a measure of texts: the guard answers.
  std::vector<std::string> k(16, "x"), v(16, "1");
  const Frame words = frame_of({{"k", texts(k)}, {"v", texts(v)}});
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(_build_radar_chart(Json::object(), &words, "k", {"v"}, Json::object()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("[radar_renderer] error: ", 0), 0u);
}

}  // namespace
}  // namespace vx::charts
