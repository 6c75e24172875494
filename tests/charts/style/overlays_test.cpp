// Reference and identity lines, quadrants, and the presentation pass with its value overlays.
#include "charts/style/presentation.h"
#include "platform/frame/column.h"
#include "platform/frame/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace vx::charts {
namespace {

namespace frame = vx::frame;
// Serves both as a missing cell in a frame and as a setting that is a number but not a finite one.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives an empty array when the layout has no shapes, so tests can compare or index without first
// creating the key.
Json shapes(const Figure& f) { return f.layout().value("shapes", Json::array()); }
Json notes(const Figure& f) { return f.layout().value("annotations", Json::array()); }

TEST(ReferenceLine, ValuesAxesAndCaptions) {
  Figure fig;
  // With only a value given, the line is horizontal, red and dashed. Its x runs from 0 to 1 in "x
  // domain" units, which span the plot's width whatever the data range is.
  apply_reference_line(fig, {{"reference_line", {{"value", 0}}}});
  EXPECT_EQ(shapes(fig), Json::parse(R"J([{"type": "line", "x0": 0, "x1": 1, "xref": "x domain", "y0": 0.0,
      "y1": 0.0, "yref": "y", "line": {"color": "#DC2626", "dash": "dash"}}])J"));
  EXPECT_EQ(notes(fig), Json::array());

  Figure v;
  // The value may be numeric text, and axis and label are trimmed. Axis "X" makes the line
  // vertical, so value and domain swap places: x is 12.5 and y runs over the domain. A blank
  // colour falls back to the default, while the given dash is kept.
  apply_reference_line(v, {{"reference_line", {{"value", " 12.5 "}, {"axis", " X "}, {"label", " Hedef "},
                                               {"color", "  "}, {"dash", "dot"}}}});
  EXPECT_EQ(shapes(v)[0]["x0"], 12.5);
  EXPECT_EQ(shapes(v)[0]["yref"], "y domain");
  EXPECT_EQ(shapes(v)[0]["line"], Json({{"color", "#DC2626"}, {"dash", "dot"}}));
  EXPECT_EQ(notes(v), Json::parse(R"J([{"text": "Hedef", "x": 12.5, "xref": "x", "y": 1.0, "yref": "y domain",
      "xanchor": "left", "yanchor": "top", "showarrow": false}])J"));

  Figure h;
  // A boolean true reads as 1.0, and a blank axis means the y axis.
  apply_reference_line(h, {{"reference_line", {{"value", true}, {"axis", "  "}, {"label", "Ort."}, {"color", "red"}}}});
  EXPECT_EQ(shapes(h)[0]["y0"], 1.0);
  EXPECT_EQ(shapes(h)[0]["line"]["color"], "red");
  EXPECT_EQ(notes(h), Json::parse(R"J([{"text": "Ort.", "x": 1.0, "xref": "x domain", "y": 1.0, "yref": "y",
      "xanchor": "left", "yanchor": "middle", "showarrow": false}])J"));

  // Nothing is drawn, and nothing fails, for values that are no finite number.
  for (const Json& p : {Json(nullptr), Json("x"), Json({{"reference_line", 5}}),
                        Json({{"reference_line", {{"value", nullptr}}}}), Json({{"reference_line", {{"label", "x"}}}}),
                        Json({{"reference_line", {{"value", "abc"}}}}), Json({{"reference_line", {{"value", {1}}}}}),
                        Json({{"reference_line", {{"value", "nan"}}}}), Json({{"reference_line", {{"value", "-inf"}}}}),
                        Json({{"reference_line", {{"value", kNaN}}}})}) {
    Figure f;
    apply_reference_line(f, p);
    // The layout must be wholly empty: a refused value may not even leave an empty shapes list
    // behind.
    EXPECT_TRUE(f.layout().empty()) << p.dump();
  }
  Figure blank;
  // A label of spaces counts as no label, so no empty caption is put on the figure.
  apply_reference_line(blank, {{"reference_line", {{"value", 3}, {"label", "   "}}}});
  EXPECT_EQ(notes(blank), Json::array());
}

frame::Frame xy(frame::Column x, frame::Column y) {
  return frame::Frame::from_columns({{"x", std::move(x)}, {"y", std::move(y)}});
}

TEST(IdentityLine, PooledRangeOfNumericPairs) {
  // Pairs are judged row by row, and only (1, 3) has a number on both sides. The pooled range is
  // therefore 1 to 3. Ranging each column on its own would let in the 5 whose x is "a" and end the
  // line at 5.
  const auto df = xy(frame::Column::object({Json(1), Json(2), Json("a")}), frame::Column::object({Json(3), Json(nullptr), Json(5)}));
  Figure fig;
  apply_identity_line(fig, &df, "x", "y", {{"identity_line", true}});
  EXPECT_EQ(shapes(fig), Json::parse(R"J([{"type": "line", "x0": 1.0, "y0": 1.0, "x1": 3.0, "y1": 3.0,
      "line": {"color": "#64748B", "dash": "dot", "width": 2}}])J"));
  EXPECT_EQ(notes(fig), Json::array());

  // All values are 4, which would make a line of no length, so the range is widened by 1 each way
  // to 3 and 5. The caption sits at the upper end, (5, 5), and takes the line's colour.
  const auto same = xy(frame::Column::int64({4, 4}), frame::Column::float64({4.0, 4.0}));
  Figure one;
  apply_identity_line(one, &same, "x", "y", {{"identity_line", {{"label", " x = y "}, {"color", "#111827"}}}});
  EXPECT_EQ(shapes(one)[0]["x0"], 3.0);
  EXPECT_EQ(shapes(one)[0]["x1"], 5.0);
  EXPECT_EQ(notes(one), Json::parse(R"J([{"x": 5.0, "y": 5.0, "text": "x = y", "showarrow": false,
      "xanchor": "right", "yanchor": "bottom", "font": {"color": "#111827"}, "bgcolor": "rgba(255,255,255,0.85)"}])J"));

  const auto texts = xy(frame::Column::strings({"a", "b"}), frame::Column::strings({"1", "2"}));
  // Each entry must leave the figure alone: an empty object, enabled set to false or null, a plain
  // false, an unknown or empty column name, no frame at all, and columns without a numeric pair.
  for (const auto& [df_ptr, x, setting] : std::vector<std::tuple<const frame::Frame*, const char*, Json>>{
           {&df, "x", Json::object()}, {&df, "x", {{"enabled", false}}}, {&df, "x", {{"enabled", nullptr}}},
           {&df, "x", false}, {&df, "nope", true}, {nullptr, "x", true}, {&texts, "x", true}, {&df, "", true}}) {
    Figure f;
    apply_identity_line(f, df_ptr, x, "y", {{"identity_line", setting}});
    EXPECT_TRUE(f.layout().empty()) << setting.dump() << " " << x;
  }
}

// The x values are chosen so that the candidate thresholds differ: median 2.5, mean 4 and midrange
// 5.5. The y values are all equal, which covers an axis without spread in the same frame.
frame::Frame quadrant_frame() {
  return xy(frame::Column::float64({1, 2, 3, 10}), frame::Column::float64({4, 4, 4, 4}));
}

TEST(Quadrants, DefaultsShapesAndOrder) {
  const auto df = quadrant_frame();
  Figure fig;
  apply_quadrants(fig, &df, "x", "y", {{"quadrants", true}});
  // The range is centred on the threshold so that the line falls on the middle of the plot, where
  // the tinted rectangles meet. The farthest point from 2.5 is 10, a distance of 7.5; with 5
  // percent added that is 7.875 each way, giving -5.375 and 10.375.
  EXPECT_EQ(fig.layout()["xaxis"]["range"], Json({-5.375, 10.375}));
  const Json y_range = fig.layout()["yaxis"]["range"];
  // Every y equals the threshold 4, so the distance is 0 and 1 is used in its place: 4 - 1.05 and
  // 4 + 1.05.
  EXPECT_DOUBLE_EQ(y_range[0].get<double>(), 2.95);
  EXPECT_DOUBLE_EQ(y_range[1].get<double>(), 5.05);
  const Json s = shapes(fig);
  // Four tinted rectangles come first, then the vertical and the horizontal line. Other tests here
  // read shapes by index, 0 for the top-left tint and 4 and 5 for the lines, so this order must
  // hold.
  ASSERT_EQ(s.size(), 6u);
  // The rectangles use paper coordinates split at 0.5, which match the thresholds only because the
  // axis ranges are centred on them.
  EXPECT_EQ(s[0], Json::parse(R"J({"type": "rect", "x0": 0.0, "x1": 0.5, "y0": 0.5, "y1": 1.0, "xref": "paper",
      "yref": "paper", "line": {"width": 0}, "fillcolor": "rgba(245,158,11,0.08)", "layer": "below"})J"));
  EXPECT_EQ(s[1]["fillcolor"], "rgba(239,68,68,0.08)");
  EXPECT_EQ(s[2]["fillcolor"], "rgba(148,163,184,0.08)");
  EXPECT_EQ(s[3]["fillcolor"], "rgba(16,185,129,0.08)");
  EXPECT_EQ(s[3]["x0"], 0.5);
  EXPECT_EQ(s[3]["y1"], 0.5);
  EXPECT_EQ(s[4], Json::parse(R"J({"type": "line", "x0": 2.5, "x1": 2.5, "xref": "x", "y0": 0, "y1": 1,
      "yref": "y domain", "line": {"color": "#64748B", "dash": "dot", "width": 2.0}})J"));
  EXPECT_EQ(s[5]["y0"], 4.0);
  EXPECT_EQ(s[5]["xref"], "x domain");
  EXPECT_EQ(notes(fig), Json::array());
}

TEST(Quadrants, ThresholdsSettingsAndRefusals) {
  const auto df = quadrant_frame();
  // Returns where the vertical line was drawn, or null when the pass added no shapes. The key is
  // tested first so that index 4 is never read from an empty list.
  auto x_threshold = [&](Json cfg) -> Json {
    Figure f;
    apply_quadrants(f, &df, "x", "y", {{"quadrants", std::move(cfg)}});
    return f.layout().contains("shapes") ? shapes(f)[4]["x0"] : Json();
  };
  // The name is matched after trimming and in any case; the result is (1 + 10) / 2 = 5.5.
  EXPECT_EQ(x_threshold({{"threshold_mode", " MidRange "}}), 5.5);
  EXPECT_EQ(x_threshold({{"mode", "equal"}}), 5.5);
  EXPECT_EQ(x_threshold({{"mode", "balanced"}, {"threshold_mode", "median"}}), 2.5);
  // The mean would be 4.0; this name is not a known mode, so the median is used.
  EXPECT_EQ(x_threshold({{"threshold_mode", "mean"}}), 2.5);
  // Zero is a real threshold and must not be mistaken for an unset one.
  EXPECT_EQ(x_threshold({{"x_value", 0}}), 0.0);
  EXPECT_EQ(x_threshold({{"x_value", "12.5"}}), 12.5);
  EXPECT_EQ(x_threshold({{"enabled", "false"}}), 2.5);  // a text counts as set
  // One unusable threshold, on either axis, stops the whole pass: with y_value "inf" the vertical
  // line is missing too. An empty settings object also counts as off.
  for (const Json& off : {Json({{"x_value", ""}}), Json({{"x_value", "abc"}}), Json({{"y_value", "inf"}}),
                          Json({{"x_value", kNaN}}), Json({{"enabled", false}}), Json::object()}) {
    EXPECT_TRUE(x_threshold(off).is_null()) << off.dump();
  }
  {
    Figure f;
    apply_quadrants(f, &df, "x", "y", {{"quadrants", {{"threshold_mode", "midrange"}}}});
    const Json r = f.layout()["xaxis"]["range"];
    // The threshold 5.5 lies 4.5 from both ends of the data; 4.5 * 1.05 = 4.725 on each side.
    EXPECT_NEAR(r[0].get<double>(), 0.775, 1e-12);
    EXPECT_NEAR(r[1].get<double>(), 10.225, 1e-12);
  }
  const auto wide = xy(frame::Column::float64({0, 10}), frame::Column::float64({1, 2}));
  Figure outside;
  // Explicit values win over the mode. The threshold 20 lies beyond the data, whose farthest point
  // is 0, so the half-width is 20 * 1.05 = 21 and the axis runs from -1 to 41.
  apply_quadrants(outside, &wide, "x", "y", {{"quadrants", {{"x_value", 20}, {"y_value", 1.5}, {"mode", "midrange"}}}});
  EXPECT_EQ(outside.layout()["xaxis"]["range"], Json({-1.0, 41.0}));

  // Opacity is held between 0 and 0.25, so 0.5 becomes 0.25 and -1 becomes 0.0; line width is held
  // between 1 and 4, so 10 becomes 4. Unreadable text or null gives the defaults, 0.08 and 2. A
  // colour entry that is present but not six hex digits turns grey, while a colours value that is
  // no object leaves the default tints.
  struct Setting {
    Json cfg;
    const char* tint0;  // top-left fill
    double width;
  } settings[] = {
      {{{"fill_opacity", 0.5}}, "rgba(245,158,11,0.25)", 2.0},
      {{{"fill_opacity", -1}}, "rgba(245,158,11,0.0)", 2.0},
      {{{"fill_opacity", "abc"}, {"line_width", nullptr}}, "rgba(245,158,11,0.08)", 2.0},
      {{{"fill_opacity", "nan"}, {"line_width", 10}}, "rgba(245,158,11,0.25)", 4.0},
      {{{"line_width", 0.5}}, "rgba(245,158,11,0.08)", 1.0},
      {{{"colors", {{"top_left", "#abc"}}}}, "rgba(148,163,184,0.08)", 2.0},
      {{{"colors", {{"top_left", nullptr}}}}, "rgba(148,163,184,0.08)", 2.0},
      {{{"colors", {{"top_left", "##ff0000"}}}}, "rgba(255,0,0,0.08)", 2.0},
      {{{"colors", {"#ff0000"}}}, "rgba(245,158,11,0.08)", 2.0},
  };
  for (const auto& c : settings) {
    Figure f;
    apply_quadrants(f, &df, "x", "y", {{"quadrants", c.cfg}});
    EXPECT_EQ(shapes(f)[0]["fillcolor"], c.tint0) << c.cfg.dump();
    EXPECT_EQ(shapes(f)[4]["line"]["width"], c.width) << c.cfg.dump();
  }

  Figure captions;
  // A caption stands in the centre of its quadrant, so top-left is (0.25, 0.75) on the paper. The
  // blank bottom-right label yields no note, which is why just one is expected.
  apply_quadrants(captions, &df, "x", "y",
                  {{"quadrants", {{"labels", {{"top_left", " Yıldızlar "}, {"bottom_right", "   "}}},
                                  {"line_color", " #111827 "}, {"line_dash", "dash"}}}});
  EXPECT_EQ(notes(captions), Json::parse(R"J([{"x": 0.25, "y": 0.75, "xref": "paper", "yref": "paper",
      "text": "Yıldızlar", "showarrow": false, "font": {"color": "#334155", "size": 11},
      "bgcolor": "rgba(255,255,255,0.86)", "bordercolor": "rgba(148,163,184,0.35)", "borderwidth": 1, "borderpad": 4}])J"));
  EXPECT_EQ(shapes(captions)[4]["line"], Json({{"color", "#111827"}, {"dash", "dash"}, {"width", 2.0}}));

  // Rows without a number on both axes take no part; all x equal widens around the value.
  const auto gaps = xy(frame::Column::object({Json(7), Json(7), Json(7), Json("n/a")}),
                       frame::Column::object({Json(1), Json("?"), Json(3), Json(100)}));
  Figure g;
  apply_quadrants(g, &gaps, "x", "y", {{"quadrants", true}});
  const Json gr = g.layout()["xaxis"]["range"];
  // The remaining x values all equal the threshold 7, so a distance of 1 stands in for 0 and is
  // then padded by 5 percent.
  EXPECT_DOUBLE_EQ(gr[0].get<double>(), 7 - 1.05);
  EXPECT_DOUBLE_EQ(gr[1].get<double>(), 7 + 1.05);
  EXPECT_EQ(shapes(g)[5]["y0"], 2.0);  // median of 1 and 3; the 100 has no x

  const auto empty = frame::Frame::from_columns({{"x", frame::Column::float64({})}, {"y", frame::Column::float64({})}});
  const auto no_numbers = xy(frame::Column::strings({"a"}), frame::Column::strings({"b"}));
  // Without a frame, rows, a known column or a numeric pair there is no threshold to compute, and
  // the layout must stay empty, without axis ranges either.
  for (const auto& [d, x] : std::vector<std::pair<const frame::Frame*, const char*>>{
           {&empty, "x"}, {nullptr, "x"}, {&df, "missing"}, {&df, ""}, {&no_numbers, "x"}}) {
    Figure f;
    apply_quadrants(f, d, x, "y", {{"quadrants", true}});
    EXPECT_TRUE(f.layout().empty()) << x;
  }
}

TEST(Quadrants, RgbaColourText) {
  // Each pair of hex digits becomes a decimal number: 4F is 79, 46 is 70 and E5 is 229. The
  // leading hash is optional and surrounding spaces are ignored.
  EXPECT_EQ(_rgba("#4F46E5", 0.08), "rgba(79,70,229,0.08)");
  EXPECT_EQ(_rgba("  4f46e5 ", 0.25), "rgba(79,70,229,0.25)");
  // The three-digit form is not expanded here, unlike in _hex_to_rgb; like other unreadable input
  // it gives the fallback grey and keeps the opacity asked for.
  EXPECT_EQ(_rgba("#abc", 0.08), "rgba(148,163,184,0.08)");
  EXPECT_EQ(_rgba("#zzzzzz", 0.1), "rgba(148,163,184,0.1)");
  // A whole opacity keeps its decimal, 0.0 and not 0; the tests compare the text exactly.
  EXPECT_EQ(_rgba(nullptr, 0.0), "rgba(148,163,184,0.0)");
}

// Q3 has no revenue, so overlays meet a gap in the middle, while the last row holds a number the
// last-point note can use. The fractions in the column call for two decimals in the labels.
frame::Frame sales() {
  return frame::Frame::from_columns({{"Çeyrek", frame::Column::strings({"Q1", "Q2", "Q3", "Q4"})},
                                     {"Ciro", frame::Column::float64({1000, 2500.25, kNaN, 1234.5})},
                                     {"Adet", frame::Column::int64({1, 2, 3, 4})}});
}

// The optional second trace is horizontal, so its values are in x and its categories in y. A label
// step that read y for every trace would fail on it.
Figure bar_chart(bool two = false) {
  Figure fig;
  fig.add_trace({{"type", "bar"}, {"x", {"Q1", "Q2", "Q3", "Q4"}}, {"y", {1000, 2500.25, nullptr, 1234.5}}});
  if (two) fig.add_trace({{"type", "bar"}, {"orientation", "h"}, {"y", {"Q1", "Q2"}}, {"x", {1, 2}}});
  return fig;
}

TEST(PresentationPass, OrderAndGates) {
  const auto df = sales();
  Figure none = bar_chart();
  // A null presentation skips the pass altogether, even the tick list that an empty object still
  // brings about below.
  apply_presentation(none, &df, "Çeyrek", {"Ciro"}, nullptr, Json({"#111111"}));
  EXPECT_TRUE(none.layout().empty());
  EXPECT_EQ(none.trace_count(), 1u);

  Figure defaults = bar_chart();
  apply_presentation(defaults, &df, "Çeyrek", {"Ciro"}, Json::object(), Json({"#111111"}));
  EXPECT_EQ(defaults.layout()["xaxis"]["tickvals"], Json({"Q1", "Q2", "Q3", "Q4"}));
  EXPECT_EQ(defaults.trace_count(), 1u);
  EXPECT_FALSE(defaults.layout().contains("annotations"));

  Figure all = bar_chart();
  // A non-empty overlay_line object turns the trend on, whatever its enabled entry says;
  // identity_line and quadrants do heed that entry. Of the two measures the first is drawn, in the
  // first palette colour.
  apply_presentation(all, &df, "Çeyrek", {"Ciro", "Adet"},
                     {{"overlay_line", {{"enabled", false}}}, {"show_labels", " END "}, {"annotate_last_point", 1},
                      {"reference_line", {{"value", 2000}}}},
                     Json({"#111111", "#222222"}));
  ASSERT_EQ(all.trace_count(), 2u);
  // The missing Q3 value must arrive as null, which keeps x and y the same length and leaves a gap
  // in the line.
  EXPECT_EQ(all.trace(1), Json::parse(R"J({"type": "scatter", "x": ["Q1", "Q2", "Q3", "Q4"],
      "y": [1000.0, 2500.25, null, 1234.5], "mode": "lines+markers", "name": "Trend",
      "line": {"color": "#111111", "width": 2}, "marker": {"size": 7}, "customdata": ["Q1", "Q2", "Q3", "Q4"],
      "hovertemplate": "%{x}<br>%{y:,.2f}<extra></extra>"})J"));
  EXPECT_EQ(all.trace(0)["texttemplate"], "%{y:,.2f}");
  EXPECT_EQ(all.trace(0)["textposition"], "outside");
  EXPECT_FALSE(all.trace(0).contains("text"));
  EXPECT_FALSE(all.trace(1).contains("texttemplate"));  // the trend is no bar
  EXPECT_EQ(shapes(all)[0]["y0"], 2000.0);
  // The note takes the last row, Q4, and writes its value with a thousands separator and two
  // decimals. The negative ay puts the text above the point.
  EXPECT_EQ(notes(all), Json::parse(R"J([{"x": "Q4", "y": 1234.5, "text": "1,234.50", "showarrow": true,
      "arrowhead": 2, "ay": -24}])J"));
  // The tick list was taken before the trend trace was added.
  EXPECT_EQ(all.layout()["xaxis"]["tickvals"].size(), 4u);

  // With no measure the overlays have nothing to show.
  Figure no_measure = bar_chart();
  // The null palette is harmless here because no trend is drawn without a measure.
  apply_presentation(no_measure, &df, "Çeyrek", {}, {{"overlay_line", true}, {"annotate_last_point", true},
                                                     {"show_labels", "end"}}, nullptr);
  EXPECT_EQ(no_measure.trace_count(), 1u);
  EXPECT_FALSE(no_measure.layout().contains("annotations"));
  EXPECT_FALSE(no_measure.trace(0).contains("texttemplate"));

  // A missing x column fails the pass at the trend; labels and the note are not applied.
  Figure failing = bar_chart();
  // The trend looks the x column up and throws when it is absent, whereas the last-point note on
  // its own skips a missing column. Moving the trend after the other steps would leave labels and
  // a note on a figure whose pass failed.
  EXPECT_THROW(apply_presentation(failing, &df, "Bölge", {"Ciro"},
                                  {{"overlay_line", true}, {"show_labels", "end"}, {"annotate_last_point", true}}, nullptr),
               frame::KeyError);
  EXPECT_FALSE(failing.trace(0).contains("texttemplate"));
  EXPECT_FALSE(failing.layout().contains("annotations"));
}

TEST(PresentationPass, OverlaysOneByOne) {
  const auto df = sales();
  Figure empty_palette = bar_chart();
  // Any non-empty text switches the trend on, and an empty palette gives the line its fixed dark
  // colour.
  apply_overlay_line(empty_palette, &df, "Çeyrek", "Ciro", {{"overlay_line", "evet"}}, Json::array());
  EXPECT_EQ(empty_palette.trace(1)["line"]["color"], "#1F2937");

  // Only certain words turn labels on, matched after trimming and in any case: "end" and "all" put
  // them outside the bars, "inside" within. Neither true nor "outside", though it is a text
  // position, is accepted as a setting.
  struct LabelCase {
    Json setting;
    const char* position;  // null: no labels
  } label_cases[] = {{" END ", "outside"}, {"Inside", "inside"}, {"all", "outside"}, {true, nullptr},
                     {"outside", nullptr}, {"none", nullptr}};
  for (const auto& c : label_cases) {
    Figure f = bar_chart(true);
    apply_show_labels(f, &df, "Ciro", {{"show_labels", c.setting}});
    if (c.position) {
      EXPECT_EQ(f.trace(0)["textposition"], c.position);
      EXPECT_EQ(f.trace(0)["texttemplate"], "%{y:,.2f}");
      EXPECT_EQ(f.trace(1)["texttemplate"], "%{x:,.0f}");  // each bar trace its own values, whole ones without decimals
      // Without this, labels outside the tallest bars could be cut off at the edge of the plot
      // area.
      EXPECT_EQ(f.trace(0)["cliponaxis"], false);
    } else {
      EXPECT_FALSE(f.trace(0).contains("textposition")) << c.setting.dump();
    }
  }
  Figure line;
  line.add_trace({{"type", "scatter"}, {"mode", "lines"}, {"x", {"a"}}, {"y", {1}}});
  // A copy of all the traces is taken first, so any change to the line trace would show, not just
  // an added template.
  const Json before = line.data();
  apply_show_labels(line, &df, "Ciro", {{"show_labels", "end"}});
  EXPECT_EQ(line.data(), before);

  // Label formats by the values: millions short, and room above the tallest bar; negative bars
  // get room below.
  struct FormatCase {
    Json y;
    const char* format;
    Json range;
  } formats[] = {{{2912345.5, 2800000.0}, "%{y:.3~s}", {0.0, 2912345.5 * 1.12}},
                 {{6, 4}, "%{y:,.0f}", {0.0, 6.72}},
                 {{-2.5, 10.0}, "%{y:,.2f}", {-2.5 - 1.5, 11.5}}};
  for (const auto& c : formats) {
    Figure f;
    f.add_trace({{"type", "bar"}, {"x", {"a", "b"}}, {"y", c.y}});
    apply_show_labels(f, &df, "Ciro", {{"show_labels", "end"}});
    EXPECT_EQ(f.trace(0)["texttemplate"], c.format);
    // Stops the test before the range is indexed, as there would be nothing to read.
    ASSERT_TRUE(f.layout().contains("yaxis")) << c.y.dump();
    EXPECT_NEAR(f.layout()["yaxis"]["range"][0].get<double>(), c.range[0].get<double>(), 1e-6);
    EXPECT_NEAR(f.layout()["yaxis"]["range"][1].get<double>(), c.range[1].get<double>(), 1e-6);
  }

  // The last-point note skips a value it cannot read.
  const auto text_last = frame::Frame::from_columns(
      {{"x", frame::Column::strings({"Q3", "Q4"})}, {"y", frame::Column::strings({"12", "n/a"})}});
  Figure skip;
  // The last row holds "n/a"; the note does not fall back to the readable 12 in the row before it,
  // which would label the wrong point.
  apply_annotate_last_point(skip, &text_last, "x", "y", {{"annotate_last_point", true}});
  EXPECT_FALSE(skip.layout().contains("annotations"));
  const auto negative = frame::Frame::from_columns(
      {{"x", frame::Column::int64({3})}, {"y", frame::Column::strings({" -7 "})}});
  Figure neg;
  apply_annotate_last_point(neg, &negative, "x", "y", {{"annotate_last_point", true}});
  // Numeric text is trimmed and parsed, and the note has two decimals even for a whole number,
  // unlike the bar labels. The integer x is turned into text.
  EXPECT_EQ(notes(neg)[0]["text"], "-7.00");
  EXPECT_EQ(notes(neg)[0]["x"], "3");
  Figure missing;
  apply_annotate_last_point(missing, &df, "nope", "Ciro", {{"annotate_last_point", true}});
  EXPECT_FALSE(missing.layout().contains("annotations"));

  const auto no_rows = frame::Frame::from_columns({{"x", frame::Column::strings({})}, {"y", frame::Column::float64({})}});
  Figure nothing = bar_chart();
  // The bar trace has values of its own, yet a frame without rows stops the labels as well as the
  // trend and the note.
  apply_presentation(nothing, &no_rows, "x", {"y"},
                     {{"overlay_line", true}, {"show_labels", "end"}, {"annotate_last_point", true}}, nullptr);
  EXPECT_EQ(nothing.trace_count(), 1u);
  EXPECT_FALSE(nothing.trace(0).contains("texttemplate"));
  EXPECT_FALSE(nothing.layout().contains("annotations"));
}

}  // namespace
}  // namespace vx::charts
