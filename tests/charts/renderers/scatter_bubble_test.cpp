// Scatter charts with their point labels and overlays, and bubble charts.
#include "charts/renderers/chart_test_frames.h"
#include "charts/renderers/scatter_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vx::charts {
namespace {

using namespace vx::charts::testing;

// Rows are sorted by x as whole rows, so y and the city move with their x: the input x of 3, 1, 2
// turns Van, Urfa, Muş into Urfa, Muş, Van.
TEST(ScatterChart, SingleTraceSortedByXWithLabelsInTheHover) {
  const Frame df = frame_of({{"x_metric_value", reals({3, 1, 2})},
                             {"metric_value", reals({30, 10, 20})},
                             {"city", texts({"Van", "Urfa", "Muş"})}});
  const auto r =
      build_scatter_chart(Json::object(), &df, "x_metric_value", {"metric_value"}, nullptr, nullptr, {}, "city");
  ASSERT_EQ(r->figure.trace_count(), 1u);
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["x"], Json({1.0, 2.0, 3.0}));
  EXPECT_EQ(t["y"], Json({10.0, 20.0, 30.0}));
  EXPECT_EQ(t["mode"], "markers");
  EXPECT_EQ(t["marker"], Json({{"size", 7}, {"color", "#4F46E5"}}));
  EXPECT_EQ(t["customdata"], Json({"Urfa", "Muş", "Van"}));
  EXPECT_EQ(t["hovertemplate"], "%{customdata}<br>%{x:,.2f}<br>%{y:,.2f}<extra></extra>");
  EXPECT_FALSE(t.contains("text"));
  EXPECT_FALSE(t.contains("textfont"));
  EXPECT_FALSE(t.contains("name"));
  EXPECT_FALSE(layout(*r).contains("legend"));
  // Sorting happens on a copy that the result returns. The caller's frame must keep its order,
  // since several charts may be drawn from one frame, as the next call here does.
  EXPECT_EQ(r->dataframe.column("city").str(0), "Urfa") << "the sorted working copy";
  EXPECT_EQ(df.column("city").str(0), "Van");

  // Without a label column the x values are the custom data.
  const auto plain = build_scatter_chart(Json::object(), &df, "x_metric_value", {}, nullptr, nullptr, {}, "nope");
  // A label column the frame lacks is no error: the x values take its place in the custom data,
  // and the hover then shows x unformatted.
  EXPECT_EQ(trace(*plain, 0)["customdata"], Json({1.0, 2.0, 3.0}));
  EXPECT_EQ(trace(*plain, 0)["hovertemplate"], "%{x}<br>%{y:,.2f}<extra></extra>");
  // As with the pie, an empty measure list means metric_value.
  EXPECT_EQ(plain->y_column, "metric_value");
}

// The setting is matched after trimming and lower-casing, and "end" and "all" place the text
// alike. A boolean true or "yes" is not one of the words and draws no text.
TEST(ScatterChart, PointLabelsFollowShowLabels) {
  const Frame df = frame_of({{"x", reals({1, 2})}, {"y", reals({1, 2})}, {"name", texts({"a", "b"})}});
  struct Case {
    Json show;
    bool drawn;
    const char* position;
  } cases[] = {{" End ", true, "top center"},
               {"all", true, "top center"},
               {"INSIDE", true, "middle center"},
               {true, false, ""},
               {"yes", false, ""},
               {nullptr, false, ""}};
  for (const Case& c : cases) {
    const auto r = build_scatter_chart(Json::object(), &df, "x", {"y"}, nullptr, {{"show_labels", c.show}}, {}, "name");
    const Json& t = trace(*r, 0);
    EXPECT_EQ(t["mode"], c.drawn ? "markers+text" : "markers") << c.show;
    // Drawing the labels and carrying them to the hover are separate: the custom data is filled
    // from the label column whatever the setting says.
    EXPECT_EQ(t["customdata"], Json({"a", "b"})) << "the label texts reach the hover either way";
    if (c.drawn) {
      EXPECT_EQ(t["text"], Json({"a", "b"}));
      EXPECT_EQ(t["textposition"], c.position);
      EXPECT_EQ(t["textfont"], Json({{"size", 10}, {"color", "#334155"}}));
    } else {
      EXPECT_FALSE(t.contains("text")) << c.show;
    }
  }
  // From the metric spec's presentation when none is passed.
  const auto r =
      build_scatter_chart({{"presentation", {{"show_labels", "end"}}}}, &df, "x", {"y"}, nullptr, nullptr, {}, "name");
  EXPECT_EQ(trace(*r, 0)["mode"], "markers+text");
}

// Measures win over a series: with two measures the "grp" series is ignored and each measure is a
// trace. With one measure, each series value is a trace.
TEST(ScatterChart, MeasureAndSeriesLayouts) {
  const Frame df = frame_of({{"x", reals({2, 1, 3, 4})},
                             {"a", reals({1, 2, 3, 4})},
                             {"b", reals({5, 6, 7, 8})},
                             {"grp", objects({"B", "A", "B", nullptr})},
                             {"year", ints({2024, 2024, 2025, 2025})}});
  const Json two = {{"colors", Json::array({"#111111", "#222222"})}};
  const auto m = build_scatter_chart(Json::object(), &df, "x", {"a", "b"}, two, nullptr, "grp", "grp");
  ASSERT_EQ(m->figure.trace_count(), 2u);
  EXPECT_EQ(trace(*m, 1)["name"], "b");
  EXPECT_EQ(trace(*m, 1)["marker"]["color"], "#222222");
  EXPECT_EQ(trace(*m, 1)["x"], Json({1.0, 2.0, 3.0, 4.0}));
  // Sorted by x the rows come as 1, 2, 3, 4, so b, stored as 5, 6, 7, 8 for x of 2, 1, 3, 4, is
  // read as 6, 5, 7, 8.
  EXPECT_EQ(trace(*m, 1)["y"], Json({6.0, 5.0, 7.0, 8.0}));
  EXPECT_EQ(trace(*m, 0)["hovertemplate"], "%{x}<br>a: %{y:,.2f}<extra></extra>");
  // The label column "grp" was passed here too, but with several measures the custom data is just
  // x.
  EXPECT_EQ(trace(*m, 0)["customdata"], trace(*m, 0)["x"]);
  EXPECT_FALSE(trace(*m, 0).contains("text")) << "no point labels with several measures";
  EXPECT_EQ(layout(*m)["legend"]["y"], 1.02);

  // Series in order of first appearance, colours cycling; rows without a series value are
  // kept together in a trace of their own.
  const auto s = build_scatter_chart(Json::object(), &df, "x", {"a"}, two, nullptr, "grp", "grp");
  // The values B, A, B, null give the traces B, A and "None". The palette has two colours, so the
  // third trace starts over at "#111111".
  ASSERT_EQ(s->figure.trace_count(), 3u);
  EXPECT_EQ(trace(*s, 0)["name"], "B");
  EXPECT_EQ(trace(*s, 0)["x"], Json({2.0, 3.0}));
  EXPECT_EQ(trace(*s, 1)["name"], "A");
  EXPECT_EQ(trace(*s, 2)["name"], "None");
  EXPECT_EQ(trace(*s, 2)["marker"]["color"], "#111111");
  EXPECT_FALSE(trace(*s, 0).contains("customdata"));
  EXPECT_FALSE(trace(*s, 0).contains("hovertemplate"));
  // Unlike the other two layouts, the one by series does not sort: the first row still has x of 2.
  EXPECT_EQ(s->dataframe.column("x").floats()[0], 2.0) << "input order";
  // An integer series is named by its plain text, "2024".
  const auto years = build_scatter_chart(Json::object(), &df, "x", {"a"}, nullptr, nullptr, "year");
  EXPECT_EQ(trace(*years, 0)["name"], "2024");

  // A series column equal to the x column is the single layout.
  const auto same = build_scatter_chart(Json::object(), &df, "x", {"a"}, nullptr, nullptr, "x");
  // Splitting by x itself would leave one trace per x value, so such a series is dropped.
  EXPECT_EQ(same->figure.trace_count(), 1u);
  EXPECT_FALSE(trace(*same, 0).contains("name"));
  EXPECT_FALSE(build_scatter_chart(Json::object(), nullptr, "x", {"a"}));
}

// With two measures the overlays need one y to work from and take the first, a. The median of b is
// 150, so a wrong choice would show at once in the range.
TEST(ScatterChart, OverlaysUseTheFirstMeasure) {
  const Frame df = frame_of({{"x", reals({0, 10})}, {"a", reals({0, 10})}, {"b", reals({100, 200})}});
  const Json presentation = {{"quadrants", true}, {"identity_line", true}, {"reference_line", {{"value", 5}}}};
  const auto r = build_scatter_chart(Json::object(), &df, "x", {"a", "b"}, nullptr, presentation);
  const Json& l = layout(*r);
  // Quadrants centred on the medians of x and a (5, 5), not of b.
  EXPECT_DOUBLE_EQ(l["xaxis"]["range"][0].get<double>() + l["xaxis"]["range"][1].get<double>(), 10.0);
  EXPECT_DOUBLE_EQ(l["yaxis"]["range"][0].get<double>() + l["yaxis"]["range"][1].get<double>(), 10.0);
  EXPECT_GE(l["shapes"].size(), 7u) << "four quadrants, two thresholds, the identity and the reference line";
}

// A frame of n points on a line with labels "p0".. and x, y as given.
Frame labelled(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < x.size(); ++i) names.push_back("p" + std::to_string(i));
  return frame_of({{"x", reals(x)}, {"y", reals(y)}, {"name", texts(names)}});
}

// Up to eight rows, every row gets its text, even row "b" whose x cannot be plotted. The position
// is then one text for the whole trace instead of a list per row.
TEST(ScatterLabels, SmallChartsLabelEveryRow) {
  const Frame eight = frame_of({{"x", objects({1, "n/a", 3, 4, 5, 6, 7, 8})},
                                {"y", reals({1, 2, 3, 4, 5, 6, 7, 8})},
                                {"name", texts({"a", "b", "c", "d", "e", "f", "g", "h"})}});
  const ScatterLabelLayout all = _resolve_scatter_label_layout(eight, "x", "y", "name", "all");
  EXPECT_EQ(all.texts, Json({"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_EQ(all.positions, "top center");
  EXPECT_EQ(_resolve_scatter_label_layout(eight, "x", "y", "name", "inside").positions, "middle center");
  // This function takes the setting already normalised, so "ALL" is refused here though
  // build_scatter_chart accepts "INSIDE". A refusal leaves both members null.
  for (const char* refused : {"ALL", "none", ""}) {
    const ScatterLabelLayout none = _resolve_scatter_label_layout(eight, "x", "y", "name", refused);
    EXPECT_TRUE(none.texts.is_null() && none.positions.is_null()) << refused;
  }
  EXPECT_TRUE(_resolve_scatter_label_layout(eight, "x", "y", "", "end").texts.is_null());
  EXPECT_TRUE(_resolve_scatter_label_layout(eight, "x", "y", "nope", "end").texts.is_null());
}

// From nine rows on, a few labels are picked. The texts stay one per row, with "" for rows left
// out, because the trace matches texts to points by index.
TEST(ScatterLabels, LargerChartsLabelAFewSpreadPoints) {
  // Nine rows, one plottable: only that row, at the lower left.
  const Frame one = frame_of({{"x", objects({"a", "b", 5, "c", "d", "e", "f", "g", "h"})},
                              {"y", reals({1, 2, 3, 4, 5, 6, 7, 8, 9})},
                              {"name", texts({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"})}});
  const ScatterLabelLayout single = _resolve_scatter_label_layout(one, "x", "y", "name", "end");
  EXPECT_EQ(single.texts, Json({"", "", "r2", "", "", "", "", "", ""}));
  // A lone point has no spread to be placed in and counts as the lower left corner, so its text
  // goes to the bottom left.
  EXPECT_EQ(single.positions[2], "bottom left");
  EXPECT_EQ(single.positions[0], "top center");
  EXPECT_EQ(_resolve_scatter_label_layout(one, "x", "y", "name", "inside").positions[2], "middle center");

  // No plottable row at all: every label at the default position.
  const Frame none = frame_of({{"x", texts({"a", "b", "c", "d", "e", "f", "g", "h", "i"})},
                               {"y", reals({1, 2, 3, 4, 5, 6, 7, 8, 9})},
                               {"name", texts({"a", "b", "c", "d", "e", "f", "g", "h", "i"})}});
  EXPECT_EQ(_resolve_scatter_label_layout(none, "x", "y", "name", "end").positions, "top center");

  // Points on one spot: all priorities equal, only the first row is labelled.
  const Frame spot = labelled(std::vector<double>(10, 3.0), std::vector<double>(10, 4.0));
  const ScatterLabelLayout same = _resolve_scatter_label_layout(spot, "x", "y", "name", "all");
  // All ten points coincide, so after the first label every other one is closer than the allowed
  // gap.
  EXPECT_EQ(same.texts[0], "p0");
  for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(same.texts[i], "") << i;
  EXPECT_EQ(same.positions[0], "bottom left");

  // Fifty points spread over a grid: at most five labels, pairwise at least 0.2 apart.
  std::vector<double> x, y;
  // Ten columns at x of 0 to 9 and five rows at y of 0, 2.25, 4.5, 6.75 and 9: both axes span 0 to
  // 9.
  for (int i = 0; i < 50; ++i) {
    x.push_back(i % 10);
    y.push_back((i / 10) * 2.25);
  }
  const Frame spread = labelled(x, y);
  const ScatterLabelLayout l = _resolve_scatter_label_layout(spread, "x", "y", "name", "end");
  std::vector<std::pair<double, double>> chosen;
  for (std::size_t i = 0; i < 50; ++i) {
    // Dividing by 9 brings both axes to 0..1, the scale on which the gap of 0.2 is meant.
    // Neighbours in a row are 1/9, about 0.11, apart, so two of them can never both be labelled.
    if (l.texts[i] != "") chosen.emplace_back(x[i] / 9.0, y[i] / 9.0);
  }
  EXPECT_GE(chosen.size(), 1u);
  EXPECT_LE(chosen.size(), 5u);
  for (std::size_t a = 0; a < chosen.size(); ++a) {
    for (std::size_t b = a + 1; b < chosen.size(); ++b) {
      EXPECT_GE(std::hypot(chosen[a].first - chosen[b].first, chosen[a].second - chosen[b].second), 0.2);
    }
  }
}

// Each axis is cut into three parts, and 0.4 and 0.6 still belong to the middle one. A point in
// the middle of both gets "top center", because a centred text would cover its marker.
TEST(ScatterLabels, TextPositionPointsAwayFromTheMiddle) {
  struct Case {
    double nx, ny;
    const char* expected;
  } cases[] = {{0.1, 0.1, "bottom left"},   {0.1, 0.5, "middle left"},  {0.1, 0.9, "top left"},
               {0.5, 0.1, "bottom center"}, {0.5, 0.5, "top center"},   {0.5, 0.9, "top center"},
               {0.9, 0.1, "bottom right"},  {0.9, 0.4, "middle right"}, {0.9, 0.9, "top right"},
               {0.4, 0.6, "top center"},    {0.6, 0.61, "top center"}};
  for (const Case& c : cases) {
    EXPECT_EQ(_scatter_text_position_from_point(c.nx, c.ny, "end"), c.expected) << c.nx << "," << c.ny;
  }
  // "inside" ignores where the point lies.
  EXPECT_EQ(_scatter_text_position_from_point(0.1, 0.1, "inside"), "middle center");
}

// The quick search is compared with a plain loop over all pairs. The fixed seed makes a failure
// repeatable, and the sizes run from a lone point to 3000.
TEST(ScatterLabels, NearestNeighboursMatchComparingEveryPair) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (std::size_t n : {1u, 2u, 600u, 3000u}) {
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Clustered and repeated points as well as spread ones.
      x[i] = i % 7 == 0 ? 0.25 : u(rng);
      y[i] = i % 7 == 0 ? 0.75 : u(rng) * u(rng);
    }
    const std::vector<double> fast = nearest_neighbor_distances(x, y);
    for (std::size_t i = 0; i < n; ++i) {
      // A lone point has no neighbour and must report 1.0, so the loop starts there. The found
      // flag lets the first real distance replace it even when that is larger than 1.0.
      double best = 1.0;
      bool found = false;
      for (std::size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double d = std::hypot(x[i] - x[j], y[i] - y[j]);
        if (!found || d < best) best = d, found = true;
      }
      // Equality is exact, without tolerance: the fast search has to find the same pair and
      // measure it the same way.
      ASSERT_EQ(fast[i], best) << "n=" << n << " i=" << i;
    }
  }
}

// The third measure sets the size. Its magnitude is scaled so that the largest becomes 60, with 4
// as the floor: 10 gives 60, -5 gives 30, and 0.2 would give 1.2 and is raised to 4.
TEST(BubbleChart, SizesGroupsAndHover) {
  const Frame df = frame_of({{"city", texts({"Ordu", "Rize", "Ordu"})},
                             {"a", reals({1, 2, 3})},
                             {"b", reals({4, 5, 6})},
                             {"size", reals({10, -5, 0.2})}});
  const auto r = build_bubble_chart(Json::object(), &df, "city", {"a", "b", "size"});
  ASSERT_EQ(r->figure.trace_count(), 2u) << "one trace per city";
  const Json& ordu = trace(*r, 0);
  EXPECT_EQ(ordu["name"], "Ordu");
  EXPECT_EQ(ordu["x"], Json({1.0, 3.0}));
  EXPECT_EQ(ordu["y"], Json({4.0, 6.0}));
  EXPECT_EQ(ordu["marker"],
            Json({{"size", {60.0, 4.0}}, {"sizemode", "diameter"}, {"color", "#4F46E5"}, {"opacity", 0.85}}));
  EXPECT_EQ(trace(*r, 1)["marker"]["size"], Json({30.0}));
  EXPECT_EQ(ordu["customdata"], Json({"Ordu", "Ordu"}));
  EXPECT_EQ(ordu["hovertemplate"], "city: Ordu<br>a: %{x:,.2f}<br>b: %{y:,.2f}<extra></extra>");
  EXPECT_EQ(layout(*r)["xaxis"]["title"]["text"], "a");
  EXPECT_EQ(layout(*r)["yaxis"]["title"]["text"], "b");
  EXPECT_EQ(r->y_column, "b");
  // The computed sizes are added as a column to the result's frame and not to the caller's.
  EXPECT_EQ(r->dataframe.column("__bubble_size__").floats(), std::vector<double>({60, 30, 4}));
  EXPECT_FALSE(df.has_column("__bubble_size__"));

  // Two measures: the size follows y. All-zero sizes stay unscaled.
  const Frame zeros = frame_of({{"k", texts({"a", "b"})}, {"x", ints({1, 2})}, {"y", ints({0, 0})}});
  const auto z = build_bubble_chart(Json::object(), &zeros, "k", {"x", "y"}, nullptr, nullptr, "k");
  // With a largest size of 0 there is nothing to divide by, so the zeros stay as they are and are
  // not raised to 4 either.
  EXPECT_EQ(trace(*z, 0)["marker"]["size"], Json({0}));

  // A series column groups instead of the x column; customdata still the x texts.
  const Frame grouped =
      frame_of({{"k", texts({"a", "b"})}, {"g", texts({"G", "G"})}, {"x", ints({1, 2})}, {"y", ints({1, 2})}});
  const auto g = build_bubble_chart(Json::object(), &grouped, "k", {"x", "y"}, nullptr, nullptr, "g");
  ASSERT_EQ(g->figure.trace_count(), 1u);
  // Both rows fall into the one group G, yet each point still carries its own text from column k.
  EXPECT_EQ(trace(*g, 0)["customdata"], Json({"a", "b"}));
  EXPECT_EQ(trace(*g, 0)["hovertemplate"], "g: G<br>x: %{x:,.2f}<br>y: %{y:,.2f}<extra></extra>");

  // No usable label column: one unnamed trace without custom data.
  const auto lone = build_bubble_chart(Json::object(), &grouped, "missing", {"x", "y"});
  ASSERT_EQ(lone->figure.trace_count(), 1u);
  EXPECT_FALSE(trace(*lone, 0).contains("name"));
  EXPECT_FALSE(trace(*lone, 0).contains("customdata"));
  EXPECT_EQ(trace(*lone, 0)["hovertemplate"], "x: %{x:,.2f}<br>y: %{y:,.2f}<extra></extra>");

  // A bubble needs two measures at least, one for each axis. One measure or no frame gives an
  // empty result, whereas a text column used as the size throws.
  EXPECT_FALSE(build_bubble_chart(Json::object(), &grouped, "k", {"x"}));
  EXPECT_FALSE(build_bubble_chart(Json::object(), nullptr, "k", {"x", "y"}));
  EXPECT_THROW(build_bubble_chart(Json::object(), &grouped, "k", {"x", "k"}), std::exception)
      << "a size measure of texts";
}

TEST(BubbleChart, MoreGroupsThanColoursRepeatThePalette) {
  const Frame df = frame_of({{"k", texts({"a", "b", "c"})}, {"x", ints({1, 2, 3})}, {"y", ints({1, 2, 3})}});
  const auto r =
      build_bubble_chart(Json::object(), &df, "k", {"x", "y"}, {{"colors", Json::array({"#111111", "#222222"})}});
  EXPECT_EQ(trace(*r, 2)["marker"]["color"], "#111111");
}

}  // namespace
}  // namespace vx::charts
