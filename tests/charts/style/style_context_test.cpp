// Style context, family defaults, colour parsing and tones.
#include "charts/style/style_context.h"
#include "platform/py/errors.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

Json spec_with(Json style) { return {{"style", std::move(style)}}; }

TEST(StyleContext, MergeTemplateOpacityPalette) {
  // The second argument overrides the metric spec: opacity 0.9 replaces 0.5, while bargap, which
  // it does not mention, survives. Both the merged style and the entries derived from it must show
  // this.
  const Json bar = resolve_bar_style(spec_with({{"opacity", 0.5}, {"bargap", 0.1}}), {{"opacity", 0.9}});
  EXPECT_EQ(bar["opacity"], 0.9);
  EXPECT_EQ(bar["bargap"], 0.1);
  EXPECT_EQ(bar["style"], Json({{"opacity", 0.9}, {"bargap", 0.1}}));

  const Json plain = resolve_style_context({{"style", "not a mapping"}});
  EXPECT_EQ(plain, Json::parse(R"({"style": {}, "template": "plotly_white", "opacity": 0.85,
    "palette": ["#4F46E5", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#EC4899", "#06B6D4"]})"));
  EXPECT_EQ(resolve_style_context("no spec at all"), plain);
  // Overrides that are no object are ignored, leaving the spec's style as it was.
  EXPECT_EQ(resolve_style_context(spec_with({{"palette", "bold"}}), Json::array({1}))["style"],
            Json({{"palette", "bold"}}));

  // The merge is shallow: an override object replaces the metric spec's whole value.
  EXPECT_EQ(merge_style(spec_with({{"x", {{"a", 1}}}}), {{"x", {{"b", 2}}}}), Json({{"x", {{"b", 2}}}}));

  // Numbers and texts are treated differently: 0 counts as unset and becomes 0.85, but "0" is
  // parsed to 0.0. Opacity is not limited to 1, so 1.5 passes through, and true reads as 1.0.
  struct Case {
    Json style;
    const char* template_name;
    double opacity;
  } cases[] = {
      {{{"template", "  plotly_dark  "}}, "plotly_dark", 0.85},
      {{{"template", "   "}}, "plotly_white", 0.85},
      {{{"template", 0}}, "plotly_white", 0.85},
      {{{"opacity", 0}}, "plotly_white", 0.85},
      {{{"opacity", "0"}}, "plotly_white", 0.0},
      {{{"opacity", " 0.4 "}}, "plotly_white", 0.4},
      {{{"opacity", "0.4"}}, "plotly_white", 0.4},
      {{{"opacity", 1.5}}, "plotly_white", 1.5},
      {{{"opacity", true}}, "plotly_white", 1.0},
      // Unusable opacities give the default instead of failing the chart.
      {{{"opacity", "yarı saydam"}}, "plotly_white", 0.85},
      {{{"opacity", Json::array({1})}}, "plotly_white", 0.85},
      {{{"opacity", "nan"}}, "plotly_white", 0.85},
  };
  for (const auto& c : cases) {
    const Json ctx = resolve_style_context(spec_with(c.style));
    EXPECT_EQ(ctx["template"], c.template_name) << c.style.dump();
    EXPECT_EQ(ctx["opacity"], c.opacity) << c.style.dump();
    // The type matters as well as the value, since 1.0 and 1 compare equal but are written out
    // differently.
    EXPECT_TRUE(ctx["opacity"].is_number_float());
  }
}

TEST(StyleContext, FamilyEntriesAndTheirDefaults) {
  // The family resolvers share one signature, so a table of function pointers can drive them all.
  // A value read from the style becomes a float, while the default line width and marker size stay
  // whole: 9 turns into 9.0 beside an untouched 2. Unlike opacity, a bargap or hole of 0 is kept.
  // The pie reads hole and answers under hole_size, so a hole_size in the style has no effect. The
  // gauge takes the first usable colour of a list, then the single color, then the default.
  struct Case {
    Json (*resolver)(const Json&, const Json&);
    Json style;
    Json expected;  // the family entries only
  } cases[] = {
      {resolve_bar_style, {{"bargap", "0.3"}}, {{"bargap", 0.3}}},
      {resolve_bar_style, {{"bargap", "wide"}}, {{"bargap", 0.3}}},
      {resolve_bar_style, {{"bargap", 0}}, {{"bargap", 0.0}}},
      {resolve_bar_style, {{"bargap", 1}}, {{"bargap", 1.0}}},
      {resolve_bar_style, {{"bargap", true}}, {{"bargap", 1.0}}},
      {resolve_line_style, Json::object(), {{"line_width", 2}, {"marker_size", 7}}},
      {resolve_line_style, {{"marker_size", 9}}, {{"line_width", 2}, {"marker_size", 9.0}}},
      {resolve_combo_style, {{"line_width", 3}}, {{"line_width", 3.0}, {"marker_size", 7}}},
      {resolve_area_style, {{"line_width", "4"}}, {{"line_width", 2}}},
      {resolve_scatter_style, {{"marker_size", 12.5}}, {{"marker_size", 12.5}}},
      {resolve_pie_style, {{"hole", 0}}, {{"hole_size", 0.0}}},
      {resolve_pie_style, {{"hole_size", 0.5}}, {{"hole_size", 0.35}}},
      {resolve_heatmap_style, {{"colorscale", "  Viridis "}}, {{"colorscale", "Viridis"}}},
      {resolve_heatmap_style, {{"colorscale", ""}}, {{"colorscale", "Blues"}}},
      {resolve_heatmap_style, {{"colorscale", nullptr}}, {{"colorscale", "Blues"}}},
      {resolve_heatmap_style, Json::object(), {{"colorscale", "Blues"}}},
      {resolve_gauge_style, {{"colors", {"  #10B981 ", "#000000"}}}, {{"gauge_color", "#10B981"}}},
      {resolve_gauge_style, {{"colors", "#10B981"}}, {{"gauge_color", "#4F46E5"}}},
      {resolve_gauge_style, {{"colors", Json::array()}, {"color", "#10B981"}}, {{"gauge_color", "#10B981"}}},
      {resolve_gauge_style, {{"colors", {"   ", "#000000"}}}, {{"gauge_color", "#000000"}}},
      {resolve_gauge_style, {{"colors", {"#12345", "#000000"}}}, {{"gauge_color", "#000000"}}},
  };
  for (const auto& c : cases) {
    // The null override means that nothing is merged over the spec's style.
    const Json ctx = c.resolver(spec_with(c.style), nullptr);
    Json family = Json::object();
    // Removes the four entries common to all families, so that an unexpected extra family entry
    // fails the comparison instead of passing unnoticed.
    for (auto it = ctx.begin(); it != ctx.end(); ++it) {
      if (it.key() != "style" && it.key() != "template" && it.key() != "opacity" && it.key() != "palette") {
        family[it.key()] = *it;
      }
    }
    EXPECT_EQ(family.dump(), c.expected.dump()) << c.style.dump();  // dump tells 2 from 2.0
  }
}

TEST(StyleTones, HexParsingAndMonochromeTones) {
  using Rgb = std::array<int, 3>;
  // Three digits are doubled one by one: a, b, c become aa, bb, cc, which is 170, 187, 204.
  EXPECT_EQ(_hex_to_rgb("abc"), (Rgb{170, 187, 204}));
  EXPECT_EQ(_hex_to_rgb("###abc"), (Rgb{170, 187, 204}));
  EXPECT_EQ(_hex_to_rgb("ABCDEF"), (Rgb{171, 205, 239}));
  // Digits are read in pairs from the left, so the fifth stands alone: ab, cd, e gives 171, 205,
  // 14. Digits after the sixth are ignored.
  EXPECT_EQ(_hex_to_rgb("#abcde"), (Rgb{171, 205, 14}));
  EXPECT_EQ(_hex_to_rgb("12345678"), (Rgb{18, 52, 86}));
  // Four digits leave nothing for the third pair, which is an error and not a zero.
  EXPECT_THROW(_hex_to_rgb("abcd"), vx::py::ValueError);
  EXPECT_THROW(_hex_to_rgb(""), vx::py::ValueError);
  EXPECT_THROW(_hex_to_rgb("#zz0000"), vx::py::ValueError);

  // Each channel is mixed with white, by a share falling evenly from 0.75 to 0. For three tones
  // the shares are 0.75, 0.375 and 0, so 79 (4F) becomes 211 (d3), 145 (91) and 79. Fractions are
  // cut off, not rounded: half of 255 gives 7f in the four-tone case.
  EXPECT_EQ(_monochrome_tones("#4F46E5", 3), Json({"#d3d0f8", "#918bee", "#4f46e5"}));
  // A single tone is the lightest one, not the colour itself.
  EXPECT_EQ(_monochrome_tones("#4F46E5", 1), Json({"#d3d0f8"}));
  EXPECT_EQ(_monochrome_tones("#000000", 3), Json({"#bfbfbf", "#5f5f5f", "#000000"}));
  EXPECT_EQ(_monochrome_tones("#FF0000", 4), Json({"#ffbfbf", "#ff7f7f", "#ff3f3f", "#ff0000"}));
  // A value that cannot be read as hex is repeated unchanged, so the caller still gets one entry
  // per bar.
  EXPECT_EQ(_monochrome_tones("steelblue", 2), Json({"steelblue", "steelblue"}));
  EXPECT_EQ(_monochrome_tones(7, 2), Json({7, 7}));
  EXPECT_EQ(_monochrome_tones("#4F46E5", 0), Json::array());
  // A negative count gives an empty list, just as zero does, instead of failing.
  EXPECT_EQ(_monochrome_tones("#4F46E5", -2), Json::array());
}

}  // namespace
}  // namespace vx::charts
