// The global style pass over figures of several trace types.
#include "charts/style/global_style.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using vx::figure::Figure;

// Builds a bar trace with categories c0, c1 and so on and heights 0, 1 and so on. It starts out
// grey (#999999), a colour no case sets through its style, so a trace the pass left alone can be
// told from a restyled one.
Json bar(int points) {
  Json x = Json::array(), y = Json::array();
  for (int i = 0; i < points; ++i) {
    x.push_back("c" + std::to_string(i));
    y.push_back(i);
  }
  return {{"type", "bar"}, {"x", x}, {"y", y}, {"marker", {{"color", "#999999"}}}};
}

Json spec(Json style, const char* family = "bar") { return {{"chart_family", family}, {"style", std::move(style)}}; }

// Three colours are fewer than the traces and bars used below, so the wrap back to the first
// colour is exercised: the fourth bar gets #111111 again.
const Json kThree = {{"colors", {"#111111", "#222222", "#333333"}}};

// The same style gives either one colour per bar or one colour per trace. A lone bar trace in a
// bar chart gets an array, as with bar(4) and #FF0000, which yields four tones from light to full.
// A second bar trace, or the combo family, turns this into a single string for each trace. Family
// and scheme names are matched after trimming and without regard to case.
TEST(GlobalStyle, BarsByModeAndCount) {
  struct Case {
    Json spec;
    std::vector<Json> traces;
    std::vector<Json> colors;  // marker.color of each trace afterwards
  } cases[] = {
      // No style: the renderer's colours stay.
      {{{"chart_family", "bar"}}, {bar(2)}, {"#999999"}},
      {spec({{"barColor", "#FF0000"}}), {bar(4)}, {Json({"#ffbfbf", "#ff7f7f", "#ff3f3f", "#ff0000"})}},
      {spec({{"barColor", "#FF0000"}}, " Combo "), {bar(4)}, {"#FF0000"}},
      {spec({{"color_scheme", "  MONOCHROME "}}), {bar(2), bar(2)}, {"#4F46E5", "#4F46E5"}},
      {spec(kThree), {bar(5)}, {Json({"#111111", "#222222", "#333333", "#111111", "#222222"})}},
      {spec(kThree), {bar(5), bar(5)}, {"#111111", "#222222"}},
      // A lone bar trace without points in single-colour mode: the lightest tone only.
      {spec({{"color", "#4F46E5"}}), {{{"type", "bar"}}}, {Json({"#d3d0f8"})}},
  };
  for (const auto& c : cases) {
    Figure fig;
    for (const Json& t : c.traces) fig.add_trace(t);
    apply_global_style(fig, c.spec);
    // Checks as many traces as the case lists colours; a string entry means one colour for the
    // trace, an array one colour per bar.
    for (std::size_t i = 0; i < c.colors.size(); ++i) {
      EXPECT_EQ(fig.trace(i)["marker"]["color"], c.colors[i]) << c.spec.dump() << " trace " << i;
    }
  }
}

// A trace's colour follows from its position in the figure, modulo the number of colours. The box
// at index 7 therefore gets 7 % 3 = 1, #222222, and the histogram at index 8 gets #333333.
// Reordering or removing a trace here shifts the colours expected after it.
TEST(GlobalStyle, OtherTraceTypes) {
  Figure fig;
  fig.add_trace({{"type", "bar"}, {"x", {"a", "b"}}, {"y", {1, 2}}});
  fig.add_trace({{"type", "scatter"}, {"mode", "lines+markers"}, {"x", {"a", "b"}}, {"y", {1, 2}}});
  fig.add_trace({{"type", "scatter"}, {"mode", "markers"}, {"x", {"a"}}, {"y", {1}}});
  fig.add_trace({{"type", "scattergl"}, {"mode", "lines"}, {"x", {"a"}}, {"y", {1}}});
  fig.add_trace({{"type", "scatter"}, {"x", {"a"}}, {"y", {1}}});
  fig.add_trace({{"type", "pie"}, {"labels", {"p", "q", "r", "s"}}, {"values", {1, 2, 3, 4}}});
  fig.add_trace({{"type", "heatmap"}, {"z", {{1, 2}}}});
  fig.add_trace({{"type", "box"}, {"y", {1, 2, 3}}});
  fig.add_trace({{"type", "histogram"}, {"x", {1, 2, 3}}});
  fig.add_trace({{"type", "indicator"}, {"value", 5}, {"gauge", {{"bar", {{"color", "black"}}}}}});
  fig.add_trace({{"type", "funnel"}, {"y", {"a", "b", "c"}}, {"x", {3, 2, 1}}});
  apply_global_style(fig, spec(kThree));
  const Json& d = fig.data();
  EXPECT_FALSE(d[0]["marker"]["color"].is_string());  // the only bar trace: one colour per bar
  EXPECT_EQ(d[1]["line"]["color"], "#222222");
  EXPECT_EQ(d[1]["marker"]["color"], "#222222");
  EXPECT_EQ(d[2]["marker"]["color"], "#333333");
  EXPECT_FALSE(d[2].contains("line"));
  EXPECT_EQ(d[3]["line"]["color"], "#111111");
  EXPECT_FALSE(d[3].contains("marker"));
  // Without a mode the scatter trace gets neither a line nor a marker entry.
  EXPECT_FALSE(d[4].contains("line"));
  EXPECT_FALSE(d[4].contains("marker"));
  // A pie is coloured by slice, not by its position: four labels over three colours wrap to
  // #111111 for the last one.
  EXPECT_EQ(d[5]["marker"]["colors"], Json({"#111111", "#222222", "#333333", "#111111"}));
  EXPECT_EQ(d[6], Json({{"type", "heatmap"}, {"z", {{1, 2}}}}));  // untouched, but counted
  EXPECT_EQ(d[7]["marker"]["color"], "#222222");
  EXPECT_EQ(d[7]["line"]["color"], "#222222");
  EXPECT_EQ(d[8]["marker"]["color"], "#333333");
  EXPECT_FALSE(d[8].contains("line"));
  EXPECT_EQ(d[9]["gauge"]["bar"]["color"], "#111111");
  EXPECT_EQ(d[10]["marker"]["color"], Json({"#111111", "#222222", "#333333"}));  // the lone funnel: per stage

  // In single-colour mode pies and funnels take the one colour, without tones.
  Figure mono;
  mono.add_trace({{"type", "pie"}, {"labels", {"p", "q", "r", "s"}}, {"values", {1, 2, 3, 4}}});
  // Two funnels are needed: neither is alone, so each gets one string instead of a list per stage.
  mono.add_trace({{"type", "funnel"}, {"x", {3, 2}}});
  mono.add_trace({{"type", "funnel"}, {"x", {3, 2}}});
  apply_global_style(mono, spec({{"color", "#10B981"}}));
  EXPECT_EQ(mono.trace(0)["marker"]["colors"], Json({"#10B981", "#10B981", "#10B981", "#10B981"}));
  EXPECT_EQ(mono.trace(1)["marker"]["color"], "#10B981");
  EXPECT_EQ(mono.trace(2)["marker"]["color"], "#10B981");
}

TEST(GlobalStyle, RefusedColourIsLeftOutOfTheStyle) {
  Figure fig;
  fig.add_trace(bar(2));
  fig.add_trace(bar(2));
  fig.add_trace(bar(2));
  // The refused entry is dropped before positions are counted, so two colours remain: trace 1 gets
  // the second of them and trace 2 wraps round, 2 % 2 = 0.
  apply_global_style(fig, spec({{"colors", {"#AA0000", "not-a-colour", "#00AA00"}}}));
  EXPECT_EQ(fig.trace(0)["marker"]["color"], "#AA0000");
  EXPECT_EQ(fig.trace(1)["marker"]["color"], "#00AA00");
  EXPECT_EQ(fig.trace(2)["marker"]["color"], "#AA0000");

  // Per-bar colours of a trace come from the colours that are left.
  Figure one;
  one.add_trace(bar(3));
  apply_global_style(one, spec({{"colors", {"#AA0000", "nope"}}}));
  // One colour is left for three bars, so they get its tones. The last tone is the full colour, in
  // lower case because tones are written out anew from their numbers.
  EXPECT_EQ(one.trace(0)["marker"]["color"].back(), "#aa0000");

  // Nothing usable left: the palette.
  Figure none;
  none.add_trace(bar(2));
  // Five digits are refused as a style colour, although _hex_to_rgb can read five.
  apply_global_style(none, spec({{"colors", {"#12345"}}, {"color", "nope"}}));
  EXPECT_EQ(none.trace(0)["marker"]["color"], Json({"#4F46E5", "#10B981"}));
}

TEST(GlobalStyle, PointCount) {
  // The lists may differ in length; the count here is that of x, 3, not the 1 of y.
  EXPECT_EQ(_point_count({{"x", {1, 2, 3}}, {"y", {1}}}), 3);
  EXPECT_EQ(_point_count({{"x", nullptr}, {"y", {1, 2}}}), 2);
  EXPECT_EQ(_point_count({{"labels", {"a", "b"}}, {"values", {1, 2}}}), 2);
  // A bare number in x is no list of points, so the count comes from values; likewise the scalar
  // value of an indicator counts as no points.
  EXPECT_EQ(_point_count({{"x", 5}, {"values", {1}}}), 1);
  EXPECT_EQ(_point_count({{"type", "indicator"}, {"value", 3}}), 0);
}

}  // namespace
}  // namespace vx::charts
