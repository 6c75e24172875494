// Bar charts: the three shapes, both orientations, the cut and its direction, the category
// ticks written after the presentation pass and the hover boxes they repair.
#include "charts/renderers/bar_renderer.h"
#include "charts/renderers/chart_test_frames.h"
#include "platform/py/errors.h"
#include "platform/py/str_methods.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using namespace vx::charts::testing;

// Five regions, one measure, deliberately out of order.
Frame regions() {
  // From largest to smallest this is Marmara 90, Anadolu 70, Akdeniz 50, Ege 30, Karadeniz 10. The
  // cuts to three in the tests below can be traced from that order.
  return frame_of({{"region", texts({"Ege", "Marmara", "Akdeniz", "Karadeniz", "Anadolu"})},
                   {"sales", ints({30, 90, 50, 10, 70})}});
}

TEST(BarChart, SingleMeasureVerticalIsSortedCutAndColouredPerBar) {
  const Frame df = regions();
  // The arguments are the spec, the frame, the category column, the measures, the style, the
  // presentation, the series column and top_n. Only the first three of the sorted rows are drawn.
  const auto r = build_bar_chart({{"chart_family", "bar"}}, &df, "region", {"sales"}, nullptr, nullptr, {}, 3);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->figure.trace_count(), 1u);
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["type"], "bar");
  EXPECT_FALSE(t.contains("orientation"));
  EXPECT_FALSE(t.contains("name"));
  EXPECT_EQ(t["x"], Json({"Marmara", "Anadolu", "Akdeniz"}));
  EXPECT_EQ(t["y"], Json({90, 70, 50}));
  EXPECT_EQ(t["customdata"], t["x"]);
  // A list of colours, one per bar, marks the single-measure shape, and the opacity sits inside
  // the marker. Shapes with one trace per measure or series use one colour per trace.
  EXPECT_EQ(t["marker"], Json({{"color", {"#4F46E5", "#10B981", "#F59E0B"}}, {"opacity", 0.85}}));
  EXPECT_EQ(t["hovertemplate"], "%{x}<br>%{y:,.2f}<extra></extra>");

  const Json& l = layout(*r);
  EXPECT_EQ(r->figure.template_name(), "plotly_white");
  EXPECT_EQ(l["bargap"], 0.3);
  EXPECT_FALSE(l.contains("uniformtext"));  // labels that do not fit are drawn outside, never hidden
  EXPECT_EQ(l["plot_bgcolor"], "rgba(0,0,0,0)");
  EXPECT_FALSE(l.contains("legend"));
  // Comparing the whole object also proves that no tick settings were written to the value axis.
  EXPECT_EQ(l["yaxis"], Json({{"gridcolor", "rgba(0,0,0,0.05)"}, {"zeroline", false}}));
  EXPECT_EQ(l["xaxis"]["showgrid"], false);
  EXPECT_EQ(l["xaxis"]["linecolor"], "rgba(0,0,0,0.1)");
  EXPECT_EQ(l["xaxis"]["type"], "category");
  EXPECT_EQ(l["xaxis"]["tickmode"], "array");
  EXPECT_EQ(l["xaxis"]["tickvals"], Json({"Marmara", "Anadolu", "Akdeniz"}));
  // These labels are short enough to be shown in full, so text and value agree.
  EXPECT_EQ(l["xaxis"]["ticktext"], l["xaxis"]["tickvals"]);
  EXPECT_EQ(l["xaxis"]["tickangle"], 0) << "the compaction's level labels, left as they were";

  EXPECT_EQ(r->dataframe.num_rows(), 5u) << "the frame as given, not the cut one";
  EXPECT_EQ(r->x_column, "region");
  EXPECT_EQ(r->y_column, "sales");
}

TEST(BarChart, SingleMeasureCutFollowsTheRequestedDirectionInBothOrientations) {
  const Frame df = regions();
  // Ascending order changes which bars survive, not just their order: the three smallest, 10, 30
  // and 50, are kept. A horizontal chart then reverses the kept rows, so Karadeniz with 10 ends up
  // as the top bar. Case and surrounding spaces in either setting make no difference.
  struct Case {
    Json spec;
    bool horizontal;
    Json categories;  // as drawn: bottom to top on a horizontal chart
  } cases[] = {
      {Json::object(), false, {"Marmara", "Anadolu", "Akdeniz"}},
      {{{"sort_direction", " ASC "}}, false, {"Karadeniz", "Ege", "Akdeniz"}},
      // The three largest are kept, then drawn in reverse so the largest is the top bar.
      {{{"orientation", "horizontal"}}, true, {"Akdeniz", "Anadolu", "Marmara"}},
      {{{"orientation", " Horizontal "}, {"sort_direction", "asc"}}, true, {"Akdeniz", "Ege", "Karadeniz"}},
  };
  for (const Case& c : cases) {
    const auto r = build_bar_chart(c.spec, &df, "region", {"sales"}, nullptr, nullptr, {}, 3);
    ASSERT_TRUE(r);
    const Json& t = trace(*r, 0);
    EXPECT_EQ(t[c.horizontal ? "y" : "x"], c.categories) << c.spec.dump();
    EXPECT_EQ(t.contains("orientation"), c.horizontal) << c.spec.dump();
    // The category ticks follow the bars to the y axis when the chart is horizontal, and the value
    // axis settings move to x.
    const Json& cat_axis = layout(*r)[c.horizontal ? "yaxis" : "xaxis"];
    EXPECT_EQ(cat_axis["tickvals"], c.categories) << c.spec.dump();
    if (c.horizontal) {
      EXPECT_EQ(t["orientation"], "h");
      EXPECT_EQ(t["hovertemplate"], "%{y}<br>%{x:,.2f}<extra></extra>");
      EXPECT_EQ(cat_axis["automargin"], true);
      EXPECT_EQ(cat_axis["showgrid"], false);
      // The same full object as the y axis of the vertical chart, so the two axes swap roles
      // completely.
      EXPECT_EQ(layout(*r)["xaxis"], Json({{"gridcolor", "rgba(0,0,0,0.05)"}, {"zeroline", false}}));
    }
  }
}

TEST(BarChart, OrientationOfTheSpecWinsOverItsPresentation) {
  const Frame df = regions();
  // The word "horizontal" is what counts; the short form "h" leaves the chart vertical. A
  // "vertical" in the spec stops the lookup before the presentation block, while a null there lets
  // it continue.
  struct Case {
    Json spec;
    bool horizontal;
  } cases[] = {
      {{{"orientation", "h"}}, false},
      {{{"orientation", "H"}}, false},
      {{{"orientation", "HORIZONTAL"}}, true},
      {{{"orientation", "vertical"}, {"presentation", {{"orientation", "horizontal"}}}}, false},
      {{{"orientation", nullptr}, {"presentation", {{"orientation", " horizontal"}}}}, true},
      {{{"presentation", {{"orientation", "horizontal"}}}}, true},
  };
  for (const Case& c : cases) {
    const auto r = build_bar_chart(c.spec, &df, "region", {"sales"});
    // A vertical trace has no orientation key, so the empty default stands for it.
    EXPECT_EQ(trace(*r, 0).value("orientation", ""), c.horizontal ? "h" : "") << c.spec.dump();
  }
  // The presentation argument is not what the builder reads.
  const auto r = build_bar_chart(Json::object(), &df, "region", {"sales"}, nullptr, {{"orientation", "horizontal"}});
  // The same setting inside the spec's own presentation block turned the chart above; passed as a
  // separate argument it has no effect.
  EXPECT_FALSE(trace(*r, 0).contains("orientation"));
}

TEST(BarChart, SeveralMeasuresDrawEveryRowInFrameOrder) {
  std::vector<std::string> months;
  std::vector<std::int64_t> a, b;
  for (int i = 0; i < 20; ++i) {
    months.push_back("M" + std::to_string(i));
    // Plan rises from 0 to 19 while actual falls from 100 to 81. Sorting by plan from the largest
    // down would put M19 first, so finding M0 at the front proves that the rows were left in
    // place.
    a.push_back(i);
    b.push_back(100 - i);
  }
  // The team column has 20 distinct values. If it were used as the series with a top_n of 3, there
  // would be three traces instead of two.
  const Frame df =
      frame_of({{"month", texts(months)}, {"plan", ints(a)}, {"actual", ints(b)}, {"team", texts(months)}});
  for (const bool horizontal : {false, true}) {
    const Json spec = horizontal ? Json({{"orientation", "horizontal"}}) : Json::object();
    const auto r = build_bar_chart(spec, &df, "month", {"plan", "actual"}, {{"palette", "ocean"}}, nullptr, "team", 3);
    ASSERT_EQ(r->figure.trace_count(), 2u) << "one trace per measure; the series column is ignored";
    const char* cat = horizontal ? "y" : "x";
    const char* val = horizontal ? "x" : "y";
    for (std::size_t i = 0; i < 2; ++i) {
      const Json& t = trace(*r, i);
      EXPECT_EQ(t[cat].size(), 20u) << "nothing is cut to top_n";
      EXPECT_EQ(t[cat][0], "M0");
      EXPECT_EQ(t["name"], i == 0 ? "plan" : "actual");
      EXPECT_EQ(t["marker"]["color"], i == 0 ? "#0EA5E9" : "#2563EB");
      // Here the opacity belongs to the trace, not to the marker as in the single-measure shape.
      EXPECT_EQ(t["opacity"], 0.85);
      EXPECT_EQ(t["customdata"], t[cat]);
    }
    EXPECT_EQ(trace(*r, 1)[val][0], 100);
    // The measure's name is part of the hover text because several traces share each category.
    EXPECT_EQ(trace(*r, 0)["hovertemplate"],
              horizontal ? "%{y}<br>plan: %{x:,.2f}<extra></extra>" : "%{x}<br>plan: %{y:,.2f}<extra></extra>");
    EXPECT_EQ(layout(*r)["legend"],
              Json({{"orientation", "h"}, {"yanchor", "bottom"}, {"y", 1.02}, {"xanchor", "right"}, {"x", 1}}));
    EXPECT_FALSE(layout(*r).contains("barmode")) << "bars of several traces stand side by side";
    // With several measures, the result names the first one as its y column.
    EXPECT_EQ(r->y_column, "plan");
  }
}

TEST(BarChart, SeriesShapeKeepsTheLargestSeries) {
  const std::string long_name = "Bölge Müdürlüğü İstanbul Avrupa Yakası";
  // The long name has rows 40 and 2, C has 7 and 7, A has 5 and 1. With a top_n of 2 the limit
  // counts series, so A and D lose their traces altogether.
  const Frame df = frame_of({{"month", texts({"02", "01", "01", "02", "01", "02", "01"})},
                             {"series", texts({"A", "A", long_name, long_name, "C", "C", "D"})},
                             {"value", reals({5, 1, 40, 2, 7, 7, 3})}});
  // Totals: long 42, C 14, A 6, D 3.
  const auto r = build_bar_chart(Json::object(), &df, "month", {"value"}, nullptr, nullptr, "series", 2);
  ASSERT_EQ(r->figure.trace_count(), 2u);
  // The cut counts characters, not bytes. The Turkish letters take two bytes each in UTF-8, so a
  // byte count would end the name earlier and could split a letter.
  EXPECT_EQ(trace(*r, 0)["name"], "Bölge Müdürlüğü İstanbul Avr") << "cut to 28 characters";
  EXPECT_EQ(trace(*r, 1)["name"], "C");
  EXPECT_EQ(trace(*r, 0)["x"], Json({"01", "02"})) << "each series sorted by its category";
  EXPECT_EQ(trace(*r, 0)["y"], Json({40.0, 2.0}));
  EXPECT_EQ(trace(*r, 0)["marker"]["color"], "#4F46E5");
  EXPECT_EQ(trace(*r, 1)["marker"]["color"], "#10B981");
  // Unlike the traces of several measures, a series trace does not put its name into the hover
  // text.
  EXPECT_EQ(trace(*r, 1)["hovertemplate"], "%{x}<br>%{y:,.2f}<extra></extra>");
  EXPECT_TRUE(layout(*r).contains("legend"));
  // All seven rows come back, including those of the series that were not drawn.
  EXPECT_EQ(r->dataframe.num_rows(), 7u);

  // A series column the frame lacks gives the single-measure shape.
  const auto single = build_bar_chart(Json::object(), &df, "month", {"value"}, nullptr, nullptr, "nope", 2);
  ASSERT_EQ(single->figure.trace_count(), 1u);
  // The list of colours, one per bar, is how the single-measure shape is recognised.
  EXPECT_TRUE(trace(*single, 0)["marker"]["color"].is_array());
}

TEST(BarChart, TicksAreRewrittenAfterThePresentationPass) {
  // Nine long labels that share their first word: the texts get shortened (default 18), the
  // axis turns its labels, and every hover box shows the full category instead.
  std::vector<std::string> names;
  std::vector<std::int64_t> v;
  for (int i = 0; i < 9; ++i) {
    // Each name is 26 characters long, over the default limit of 18, and they differ in one letter
    // near the front.
    names.push_back("Şube " + std::string(1, static_cast<char>('A' + i)) + " Merkez Kampüsü Batı");
    // Values fall from 100 to 92, so the descending sort leaves the names in input order and the
    // ticks can be compared with names directly.
    v.push_back(100 - i);
  }
  const Frame df = frame_of({{"branch", texts(names)}, {"visits", ints(v)}});
  // The overlay adds a second trace, so the hover repair can be checked on a trace that the bar
  // code did not draw as bars.
  const Json spec = {{"presentation", {{"overlay_line", true}}}};
  const auto r = build_bar_chart(spec, &df, "branch", {"visits"});
  ASSERT_EQ(r->figure.trace_count(), 2u) << "the bars and the trend overlay";
  const Json& x = layout(*r)["xaxis"];
  EXPECT_EQ(x["tickvals"], Json(names)) << "all categories, overriding the compaction's sampled ticks";
  EXPECT_EQ(x["tickangle"], -30);
  EXPECT_EQ(x["type"], "category");
  // Length is measured in code points, and a shortened text may use the full 18.
  for (const Json& t : x["ticktext"]) EXPECT_LE(vx::py::len_code_points(t.get<std::string>()), 18u) << t;
  EXPECT_NE(x["ticktext"], x["tickvals"]);
  // The placeholder for the axis value is replaced by customdata, which holds the unshortened
  // category. The number part of the template stays as it was.
  EXPECT_EQ(trace(*r, 0)["hovertemplate"], "%{customdata}<br>%{y:,.2f}<extra></extra>");
  EXPECT_EQ(trace(*r, 1)["hovertemplate"], "%{customdata}<br>%{y:,.2f}<extra></extra>");

  // Eight short labels: no angle, no shortening, hover boxes as built.
  const Frame eight = df.head(8);
  // The first eight of the same 26-character names fit under the raised limit of 60, so nothing is
  // shortened and the template needs no change.
  const auto plain = build_bar_chart({{"presentation", {{"axis_label_max_length", 60}}}}, &eight, "branch", {"visits"});
  EXPECT_EQ(layout(*plain)["xaxis"]["tickangle"], 0);
  EXPECT_EQ(layout(*plain)["xaxis"]["ticktext"], layout(*plain)["xaxis"]["tickvals"]);
  EXPECT_EQ(trace(*plain, 0)["hovertemplate"], "%{x}<br>%{y:,.2f}<extra></extra>");

  // Horizontal: the y axis gets the ticks, never an angle.
  const auto h = build_bar_chart({{"orientation", "horizontal"}}, &df, "branch", {"visits"});
  EXPECT_FALSE(layout(*h)["yaxis"].contains("tickangle"));
  EXPECT_EQ(layout(*h)["yaxis"]["tickvals"].size(), 9u);
  // The repair follows the orientation: the category placeholder that gets replaced is the y one
  // here.
  EXPECT_EQ(trace(*h, 0)["hovertemplate"], "%{customdata}<br>%{x:,.2f}<extra></extra>");

  // A limit that cannot be read as a number raises an error; it does not fall back to the default.
  EXPECT_THROW(build_bar_chart({{"presentation", {{"axis_label_max_length", "long"}}}}, &df, "branch", {"visits"}),
               vx::py::ValueError);
}

// Ticks are gathered trace by trace and a category already seen is skipped. Q1 occurs in both
// series but gets one tick, and Q2 comes last because it first appears in the second trace. The
// axis order thus follows the order of the traces, not the alphabet.
TEST(BarChart, ACategoryOfSeveralSeriesIsOneTick) {
  const Frame df =
      frame_of({{"q", texts({"Q2", "Q1", "Q3", "Q1"})}, {"s", texts({"a", "a", "b", "b"})}, {"v", ints({1, 2, 3, 4})}});
  const auto r = build_bar_chart(Json::object(), &df, "q", {"v"}, nullptr, nullptr, "s");
  // Series b (7) comes first: Q1, Q3; then a: Q1, Q2.
  EXPECT_EQ(layout(*r)["xaxis"]["tickvals"], Json({"Q1", "Q3", "Q2"}));
}

TEST(BarChart, NothingToDrawAndFallbacks) {
  const Frame empty = frame_of({{"x", texts({})}, {"y", ints({})}});
  // A missing frame and a frame without rows both give an empty result, not an exception, so
  // callers must test the result before reading it.
  EXPECT_FALSE(build_bar_chart(Json::object(), nullptr, "x", {"y"}));
  EXPECT_FALSE(build_bar_chart(Json::object(), &empty, "x", {"y"}));
  EXPECT_FALSE(build_multi_measure_bar_chart(Json::object(), &empty, "x", Json::array()));

  const Frame df = frame_of({{"k", texts({"a", "b"})}, {"metric_value", ints({1, 2})}});
  // A null spec is accepted, and an empty measure list falls back to the metric_value column.
  const auto r = build_bar_chart(nullptr, &df, "k", {});
  EXPECT_EQ(r->y_column, "metric_value");
  EXPECT_EQ(trace(*r, 0)["y"], Json({2, 1}));
  // A measure that is named but absent is an error; the fallback applies to an empty list.
  EXPECT_THROW(build_bar_chart(Json::object(), &df, "k", {"missing"}), std::exception);

  // Labelled measure configurations become the measure list; one label is the single shape.
  const Frame two = frame_of({{"k", texts({"a", "b"})}, {"Ciro", ints({1, 2})}, {"Adet", ints({3, 4})}});
  // The label, not the column key, names the frame column to draw. Entries with an empty label,
  // without a label or of another type are skipped, which leaves Ciro and Adet.
  const Json configs = {{{"label", "Ciro"}}, {{"label", ""}}, {{"column", "x"}}, "junk", {{"label", "Adet"}}};
  EXPECT_EQ(build_multi_measure_bar_chart(Json::object(), &two, "k", configs)->figure.trace_count(), 2u);
  const auto one = build_multi_measure_bar_chart(Json::object(), &two, "k", Json::array({{{"label", "Adet"}}}));
  EXPECT_EQ(one->figure.trace_count(), 1u);
  // One remaining label goes through the sorting of the single shape, so 4 comes before 3.
  EXPECT_EQ(trace(*one, 0)["y"], Json({4, 3}));
}

TEST(BarChart, PaletteRepeatsAndOpacityStaysDrawable) {
  std::vector<std::string> k;
  std::vector<std::int64_t> v;
  for (int i = 0; i < 7; ++i) {
    k.push_back(std::string(1, static_cast<char>('a' + i)));
    // The values fall from 10 to 4, so sorting keeps the input order and bar i takes colour i
    // modulo 2.
    v.push_back(10 - i);
  }
  const Frame df = frame_of({{"k", texts(k)}, {"v", ints(v)}});
  const auto r =
      build_bar_chart(Json::object(), &df, "k", {"v"}, {{"colors", {"#111111", "#222222"}}, {"opacity", 1.5}});
  EXPECT_EQ(trace(*r, 0)["marker"]["color"],
            Json({"#111111", "#222222", "#111111", "#222222", "#111111", "#222222", "#111111"}));
  EXPECT_EQ(trace(*r, 0)["marker"]["opacity"], 1.0) << "an opacity above 1 is drawn fully opaque";
  // The opacity arrives as text, is read as the number -2 and is then raised to the lower bound of
  // 0.
  const auto faint = build_bar_chart(Json::object(), &df, "k", {"v"}, {{"opacity", "-2"}});
  EXPECT_EQ(trace(*faint, 0)["marker"]["opacity"], 0.0);
}

}  // namespace
}  // namespace vx::charts
