// The render engine's dispatch: frame test, family names, the arguments each family's builder
// receives, the registered special builders and the global style pass.
#include "charts/render/engine.h"
#include "charts/renderers/chart_test_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vx::charts {
namespace {

using namespace vx::charts::testing;

// Calls render_chart_from_metric_spec with small frames and checks which figure comes back, or
// that none does. Families that draw without registration are judged by their first trace. The
// special families draw through a builder registered at run time, so a Recorder takes that place
// and keeps the arguments it was given. A registration outlasts the call that made it: Registered
// sets one for a scope and clears it on leaving, and other tests count on finding none. The last
// tests cover styling, errors that reach the caller and renders running in parallel.
Frame sales() {
  std::vector<std::string> k;
  std::vector<std::int64_t> v;
  for (int i = 0; i < 20; ++i) {
    k.push_back("k" + std::to_string(i));
    // Values run from 1 to 20, more rows than the engine's default top_n of 15, so a cut is
    // visible. Both measures hold the same numbers; tests that must tell them apart compare column
    // names.
    v.push_back(i + 1);
  }
  return frame_of({{"region", texts(k)}, {"metric_value", ints(v)}, {"other", ints(v)}});
}

// Records what a registered builder was called with, and draws an empty figure.
struct Recorder {
  // Counts calls, so a test can tell a refusal inside the engine (0) from a builder that was
  // reached.
  int calls = 0;
  std::string x_col, y_col, value_col, lat_col, lon_col;
  // Stays empty both before a call and after a call that passed no limit; read it together with
  // calls.
  std::optional<std::int64_t> top_n;
  Json measure_configs;

  SpecialChartBuilder builder() {
    // The lambda holds a pointer to this Recorder, so the Recorder must stay at its address for as
    // long as the builder is registered.
    return [this](const SpecialChartCall& c) -> ChartResult {
      ++calls;
      // The column names are copied into strings owned by the Recorder, so they can be read after
      // the call has ended.
      x_col = c.x_col;
      y_col = c.y_col;
      value_col = c.value_col;
      lat_col = c.lat_col;
      lon_col = c.lon_col;
      top_n = c.top_n;
      measure_configs = c.measure_configs;
      // The result holds a figure without traces but is not empty, so a test can use EXPECT_TRUE
      // on the render to show that the builder's answer was passed on.
      return ChartRenderResult{vx::figure::Figure(), c.df, std::string(c.x_col), ""};
    };
  }
};

// Registers a recorder for one family for the length of a test.
struct Registered {
  SpecialFamily family;
  Recorder recorder;
  // The recorder member is already constructed when this body runs, so its address is valid to
  // register. Keep a Registered as a named local: a copy would still feed the first object's
  // recorder, and its destructor would clear the registration early.
  explicit Registered(SpecialFamily f) : family(f) { register_special_chart_builder(f, recorder.builder()); }
  // Registering nullptr removes the builder, which also drops the pointer to the recorder before
  // the recorder is destroyed.
  ~Registered() { register_special_chart_builder(family, nullptr); }
};

TEST(RenderEngine, NoFrameNoChartForEveryFamily) {
  // Together with the null pointer these are the three ways to have no data: no frame at all, a
  // column without rows, and four rows without a column.
  const Frame no_rows = frame_of({{"region", texts({})}});
  const Frame no_columns = Frame::of_rows(4);
  // With a builder in place, a refused funnel can be put down to the frame test and not to a
  // missing registration.
  Registered funnel(SpecialFamily::funnel);
  const char* families[] = {"bar",   "line",    "area",     "pie",       "scatter", "bubble",   "funnel",
                            "gauge", "treemap", "sunburst", "waterfall", "radar",   "histogram"};
  for (const char* f : families) {
    RenderOptions o;
    // A gauge shows this value and not the frame's data, yet it too must be refused when the frame
    // is missing or empty.
    o.current_value = 5;
    EXPECT_FALSE(render_chart_from_metric_spec(Json::object(), nullptr, f, "region", {"metric_value"}, o)) << f;
    EXPECT_FALSE(render_chart_from_metric_spec(Json::object(), &no_rows, f, "region", {"metric_value"}, o)) << f;
    EXPECT_FALSE(render_chart_from_metric_spec(Json::object(), &no_columns, f, "region", {"metric_value"}, o)) << f;
  }
  EXPECT_EQ(funnel.recorder.calls, 0);
}

// Case and surrounding blanks are ignored, but a longer name such as "bar chart" does not match
// "bar". Line, area and bubble all give a "scatter" trace, so this table shows that they draw, not
// which of them drew.
TEST(RenderEngine, FamilyNamesAreNormalisedAndMatchedWhole) {
  const Frame df = sales();
  struct Case {
    const char* name;
    const char* trace_type;  // nullptr: nothing drawn
  } cases[] = {
      {"bar", "bar"},
      {"BAR", "bar"},
      {"  Bar \t", "bar"},
      {"bar chart", nullptr},
      {"line", "scatter"},
      {"area", "scatter"},
      {"pie", "pie"},
      {"scatter", "scatter"},
      {"bubble", "scatter"},
      {"waterfall", "waterfall"},
      {"radar", "scatterpolar"},
      {"treemap", "treemap"},
      {"sunburst", "sunburst"},
      {"treemap_sunburst", "treemap"},
      {"gauge", "indicator"},
      {"candlestick", nullptr},
      {"", nullptr},
      {"funnel", nullptr},
      {"heatmap", nullptr},
      {"combo", nullptr},
      {"map_scatter", nullptr},
      {"histogram", nullptr},
  };
  for (const Case& c : cases) {
    RenderOptions o;
    // Heatmap needs a second dimension and combo needs measure configs. Both are supplied here, so
    // their expected nullptr comes from having no builder registered and not from a missing
    // argument.
    o.y_col = "other";
    o.measure_configs = Json::array({{{"label", "metric_value"}}});
    const auto r = render_chart_from_metric_spec(Json::object(), &df, c.name, "region", {"metric_value"}, o);
    if (!c.trace_type) {
      EXPECT_FALSE(r) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->figure.trace(0)["type"], c.trace_type) << c.name;
  }
}

TEST(RenderEngine, TopNReachesTheBuildersAsGiven) {
  const Frame df = sales();
  // The pass flag separates two cases that look alike: leaving RenderOptions at its default limit,
  // and setting the limit to null on purpose. With 20 rows the first gives 15 bars and the second
  // all 20.
  auto bars = [&](std::optional<std::int64_t> top_n, bool pass) {
    RenderOptions o;
    if (pass) o.top_n = top_n;
    return render_chart_from_metric_spec(Json::object(), &df, "bar", "region", {"metric_value"}, o)
        ->figure.trace(0)["x"]
        .size();
  };
  EXPECT_EQ(bars(std::nullopt, false), 15u);
  EXPECT_EQ(bars(5, true), 5u);
  EXPECT_EQ(bars(std::nullopt, true), 20u) << "a null top_n cuts nothing";

  Registered funnel(SpecialFamily::funnel);
  // No options are passed at all, so the limit recorded below is the default of RenderOptions.
  render_chart_from_metric_spec(Json::object(), &df, "funnel", "region", {"metric_value"});
  EXPECT_EQ(funnel.recorder.calls, 1);
  EXPECT_EQ(funnel.recorder.top_n, 15) << "the engine's 15, not the funnel's own default";
}

TEST(RenderEngine, BubbleWithOneMeasurePlotsItAgainstItself) {
  const Frame df = sales();
  const auto one = render_chart_from_metric_spec(Json::object(), &df, "bubble", "region", {"metric_value"});
  ASSERT_TRUE(one);
  // With a single measure x and y must be the same array. With two, the second one is reported as
  // y_column, and with none there is no chart.
  EXPECT_EQ(one->figure.trace(0)["x"], one->figure.trace(0)["y"]);
  EXPECT_EQ(one->y_column, "metric_value");
  EXPECT_FALSE(render_chart_from_metric_spec(Json::object(), &df, "bubble", "region", {}));
  const auto two = render_chart_from_metric_spec(Json::object(), &df, "bubble", "region", {"other", "metric_value"});
  EXPECT_EQ(two->y_column, "metric_value");
}

// The requested family and the spec's chart_family decide together. "treemap" with a spec of
// "treemap_sunburst" gives a sunburst, while "sunburst" stays a sunburst even when the spec says
// "treemap". A spec that is null or lacks the key falls back to a treemap.
TEST(RenderEngine, TreemapOrSunburstByTheSpecsChartFamily) {
  const Frame df = sales();
  struct Case {
    Json spec;
    const char* family;
    const char* type;
  } cases[] = {
      {{{"chart_family", "Sunburst"}}, "treemap_sunburst", "sunburst"},
      {{{"chart_family", "treemap_sunburst"}}, "treemap_sunburst", "sunburst"},
      {{{"chart_family", "treemap_sunburst"}}, "treemap", "sunburst"},
      {{{"chart_family", "treemap"}}, "treemap_sunburst", "treemap"},
      {Json::object(), "treemap_sunburst", "treemap"},
      {nullptr, "treemap_sunburst", "treemap"},
      {{{"chart_family", "treemap"}}, "sunburst", "sunburst"},
  };
  for (const Case& c : cases) {
    const auto r = render_chart_from_metric_spec(c.spec, &df, c.family, "region", {"metric_value"});
    ASSERT_TRUE(r) << c.spec.dump();
    EXPECT_EQ(r->figure.trace(0)["type"], c.type) << c.spec.dump() << " " << c.family;
  }
}

// Each block registers one special family and clears it at its closing brace, so no block sees
// another's recorder.
TEST(RenderEngine, SpecialFamiliesReceiveTheirColumns) {
  const Frame df = sales();
  {
    Registered heat(SpecialFamily::heatmap);
    RenderOptions o;
    EXPECT_FALSE(render_chart_from_metric_spec(Json::object(), &df, "heatmap", "region", {}, o));
    EXPECT_EQ(heat.recorder.calls, 0) << "no second dimension, no call";
    o.y_col = "other";
    EXPECT_TRUE(render_chart_from_metric_spec(Json::object(), &df, "heatmap", "region", {}, o));
    EXPECT_EQ(heat.recorder.y_col, "other");
    // The list of measures is empty in this call, and the value column still arrives as
    // metric_value.
    EXPECT_EQ(heat.recorder.value_col, "metric_value");
  }
  {
    Registered map(SpecialFamily::map_scatter);
    RenderOptions o;
    o.y_col = "ignored";
    render_chart_from_metric_spec(Json::object(), &df, "map_scatter", "region", {"other"}, o);
    EXPECT_EQ(map.recorder.y_col, "other") << "the first measure, not the engine's y_col";
    // Coordinates that were not set arrive as empty names; the builder is called all the same.
    EXPECT_EQ(map.recorder.lat_col, "");
    o.lat_col = "lat";
    o.lon_col = "lon";
    render_chart_from_metric_spec(Json::object(), &df, "map_scatter", "region", {"other"}, o);
    EXPECT_EQ(map.recorder.lat_col, "lat");
    EXPECT_EQ(map.recorder.lon_col, "lon");
  }
  {
    // Histogram, box, violin and distribution all reach this one builder. Its x column is the x
    // argument if there is one, else the first measure, else empty, and even the empty case is a
    // call, which is why the count ends at 4.
    Registered dist(SpecialFamily::distribution);
    render_chart_from_metric_spec(Json::object(), &df, "histogram", "", {"other"});
    EXPECT_EQ(dist.recorder.x_col, "other");
    render_chart_from_metric_spec(Json::object(), &df, "box", "", {});
    EXPECT_EQ(dist.recorder.x_col, "");
    render_chart_from_metric_spec(Json::object(), &df, "violin", "region", {"other"});
    EXPECT_EQ(dist.recorder.x_col, "region");
    render_chart_from_metric_spec(Json::object(), &df, "distribution", "region", {"other"});
    EXPECT_EQ(dist.recorder.calls, 4);
  }
  {
    Registered combo(SpecialFamily::combo);
    RenderOptions o;
    // Unset configs and an empty array are both refused before the builder is called; one entry is
    // enough to pass.
    EXPECT_FALSE(render_chart_from_metric_spec(Json::object(), &df, "combo", "region", {}, o));
    o.measure_configs = Json::array();
    EXPECT_FALSE(render_chart_from_metric_spec(Json::object(), &df, "combo", "region", {}, o));
    EXPECT_EQ(combo.recorder.calls, 0);
    o.measure_configs = Json::array({{{"label", "a"}}});
    EXPECT_TRUE(render_chart_from_metric_spec(Json::object(), &df, "combo", "region", {}, o));
    EXPECT_EQ(combo.recorder.measure_configs, o.measure_configs);
  }
  // Unregistered again: nothing drawn.
  EXPECT_FALSE(render_chart_from_metric_spec(Json::object(), &df, "distribution", "region", {"other"}));
}

TEST(RenderEngine, GaugeGetsItsValuesNotTheFrame) {
  const Frame df = sales();
  struct Case {
    // Null, zero and false all show as 0, and a numeric text is parsed, so "7.5" shows 7.5.
    Json current;
    double shown;
  } cases[] = {{nullptr, 0.0}, {0, 0.0}, {false, 0.0}, {42, 42.0}, {"7.5", 7.5}};
  for (const Case& c : cases) {
    RenderOptions o;
    o.current_value = c.current;
    o.target_value = 100;
    o.title_text = "Hedef";
    const auto r = render_chart_from_metric_spec(Json::object(), &df, "gauge", "region", {"metric_value"}, o);
    EXPECT_EQ(r->figure.trace(0)["value"], c.shown) << c.current;
    EXPECT_EQ(r->figure.trace(0)["title"]["text"], "Hedef");
    // The result carries a one-row frame of its own, not the 20 rows passed in.
    EXPECT_EQ(r->dataframe.num_rows(), 1u);
  }
}

TEST(RenderEngine, GlobalStyleRecoloursTheBuildersFigure) {
  const Frame df = sales();
  RenderOptions o;
  o.style = {{"palette", "ocean"}};
  // Three bars remain, so the colour array must have exactly three entries, one per bar.
  o.top_n = 3;
  const auto r = render_chart_from_metric_spec(Json::object(), &df, "bar", "region", {"metric_value"}, o);
  EXPECT_EQ(r->figure.trace(0)["marker"]["color"], Json({"#0EA5E9", "#2563EB", "#3B82F6"}));
  RenderOptions mono;
  mono.style = {{"color_scheme", "monochrome"}};
  // The spec names a palette and the options name a colour scheme; the bar must end in this colour
  // with both present. The gauge also draws without an x column or measures.
  const auto gauge = render_chart_from_metric_spec({{"style", {{"palette", "bold"}}}}, &df, "gauge", "", {}, mono);
  EXPECT_EQ(gauge->figure.trace(0)["gauge"]["bar"]["color"], "#111827");
}

TEST(RenderEngine, UnknownTemplatesFallBackToTheDefault) {
  const Frame df = sales();
  for (const char* family :
       {"bar", "line", "area", "pie", "scatter", "bubble", "gauge", "treemap", "waterfall", "radar"}) {
    RenderOptions o;
    // An unknown template name must not fail the render. The second style below shows that blanks
    // around a known name are trimmed.
    o.style = {{"template", "no_such_template"}};
    const auto r = render_chart_from_metric_spec(Json::object(), &df, family, "region", {"metric_value"}, o);
    ASSERT_TRUE(r) << family;
    EXPECT_EQ(r->figure.template_name(), "plotly_white") << family;
    o.style = {{"template", " plotly_dark "}};
    EXPECT_EQ(render_chart_from_metric_spec(Json::object(), &df, family, "region", {"metric_value"}, o)
                  ->figure.template_name(),
              "plotly_dark")
        << family;
  }
}

// Exceptions pass through the engine unchanged. The sunburst and radar builders differ: they catch
// their own drawing errors, print them and return nothing.
TEST(RenderEngine, ABuildersErrorReachesTheCaller) {
  const Frame df = sales();
  register_special_chart_builder(SpecialFamily::funnel,
                                 [](const SpecialChartCall&) -> ChartResult { throw std::runtime_error("broken"); });
  EXPECT_THROW(render_chart_from_metric_spec(Json::object(), &df, "funnel", "region", {}), std::runtime_error);
  // This test registers by hand, so it must clear the funnel itself or the throwing builder would
  // stay for the tests that follow.
  register_special_chart_builder(SpecialFamily::funnel, nullptr);
  // A column the frame lacks makes the bar builder throw; the check accepts any type derived from
  // std::exception.
  EXPECT_THROW(render_chart_from_metric_spec(Json::object(), &df, "bar", "nope", {"metric_value"}), std::exception);
}

TEST(RenderEngine, ConcurrentRendersAreIndependent) {
  const Frame df = sales();
  const Json spec = {{"chart_family", "bar"}, {"presentation", {{"overlay_line", true}}}};
  // Rendered once before any thread starts, so it is the single-threaded reference for the
  // comparisons below.
  const std::string expected =
      render_chart_from_metric_spec(spec, &df, "bar", "region", {"metric_value"})->figure.to_json();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds because all threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Neighbouring threads draw different families at the same step: at i = 0 thread 0 draws a
        // line and thread 1 a bar. Each thread draws 20 of each.
        const char* family = (i + t) % 2 ? "bar" : "line";
        const auto r = render_chart_from_metric_spec(spec, &df, family, "region", {"metric_value"});
        // Only bars are compared; the lines are there to run alongside them. Mismatches go into an
        // atomic counter that is checked once, after the join.
        if (family[0] == 'b' && r->figure.to_json() != expected) ++mismatches;
        // Thread 0 writes to the builder registry at i = 0, 10, 20 and 30 while the others render.
        // It sets the funnel to nullptr, so nothing is left registered.
        if (t == 0 && i % 10 == 0) register_special_chart_builder(SpecialFamily::funnel, nullptr);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(df.column("metric_value").ints()[0], 1) << "the caller's frame is untouched";
}

}  // namespace
}  // namespace vx::charts
