// The builders of the special families, directly and through the render engine.
#include "charts/render/engine.h"
#include "charts/renderers/chart_test_frames.h"
#include "charts/special/special_renderers.h"
#include "platform/py/errors.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using namespace vx::charts::testing;

// The last printed lines of `fn`, one per entry.
template <class Fn>
std::string printed(Fn&& fn) {
  ::testing::internal::CaptureStdout();
  // The callable runs between the start and the end of the capture, and all it printed comes back
  // as one string with its line breaks. Callers store the chart itself through a captured
  // reference.
  fn();
  return ::testing::internal::GetCapturedStdout();
}

// Builds n distinct categories of 29 characters or more, long enough to need shortening on an
// axis, with Sales 100, 200, 300 and Margin 0.1, 0.2, 0.3 and so on.
Frame months(std::size_t n) {
  std::vector<std::string> x;
  std::vector<double> sales, margin;
  for (std::size_t i = 0; i < n; ++i) {
    x.push_back("Category number " + std::to_string(i) + " of the shop");
    sales.push_back(100.0 * (i + 1));
    margin.push_back(0.1 * (i + 1));
  }
  return frame_of({{"month", texts(x)}, {"Sales", reals(sales)}, {"Margin", reals(margin)}});
}

TEST(ComboChart, TracesAxesAndHover) {
  const Frame df = months(3);
  // Five entries give three traces: the number 7 is no record and 'Missing' has no column, so both
  // are skipped. '  LINE ' is read as 'line', and 'scatter' is no type known here, so Sales is
  // drawn as a bar.
  const Json configs = Json::parse(R"([
      {"label": "Margin", "type": "  LINE ", "axis": "secondary"},
      7,
      {"label": "Sales", "type": "scatter"},
      {"label": "Missing", "axis": "secondary"},
      {"label": "Sales", "type": "area", "axis": "Secondary"}])");
  const Json style = {{"colors", {"#111111", "#222222"}}};
  const auto r = build_combo_chart(Json::object(), &df, "month", configs, style);
  ASSERT_TRUE(r);
  // The count is asserted first because the checks below index traces 0 to 2.
  ASSERT_EQ(r->figure.trace_count(), 3u);
  const Json& line = trace(*r, 0);
  EXPECT_EQ(line["type"], "scatter");
  EXPECT_EQ(line["mode"], "lines+markers");
  EXPECT_EQ(line["yaxis"], "y2");
  EXPECT_EQ(line["line"]["color"], "#111111");
  EXPECT_EQ(line["line"]["width"], 2.0);
  EXPECT_EQ(line["marker"], Json({{"size", 7.0}}));
  EXPECT_EQ(line["hovertemplate"], "%{x}<br>Margin: %{y:,.2f}<extra></extra>");
  // The full category travels in customdata, so a hover text can still show it when the axis
  // carries shortened labels.
  EXPECT_EQ(line["customdata"], line["x"]);
  const Json& bar = trace(*r, 1);
  EXPECT_EQ(bar["type"], "bar");
  // The colour follows the position in the config list, not the number of traces drawn: Sales sits
  // at position 2, and 2 modulo 2 is 0, the first colour. Counting drawn traces would give
  // position 1 and '#222222'.
  EXPECT_EQ(bar["marker"]["color"], "#111111") << "position 2 of a two-colour palette";
  EXPECT_EQ(bar["yaxis"], "y");
  const Json& area = trace(*r, 2);
  EXPECT_EQ(area["fill"], "tozeroy");
  EXPECT_FALSE(area.contains("mode"));
  EXPECT_FALSE(area.contains("marker"));
  EXPECT_EQ(area["yaxis"], "y") << "axis is matched exactly";
  EXPECT_EQ(layout(*r)["yaxis2"],
            Json::parse(R"({"title":{"text":"Margin"},"overlaying":"y","side":"right","showgrid":false})"))
      << "titled by the measure it carries";
  EXPECT_EQ(layout(*r)["hovermode"], "x unified");
  EXPECT_EQ(r->y_column, "Margin") << "first present measure, whatever its axis";

  // No configs or no rows mean no chart at all, which differs from the case below, where configs
  // exist but none can be used.
  EXPECT_FALSE(build_combo_chart(Json::object(), &df, "month", Json::array()));
  const Frame empty = frame_of({{"month", texts({})}});
  EXPECT_FALSE(build_combo_chart(Json::object(), &empty, "month", configs));
  // A list of unusable entries still gives a figure, just without traces. y_column then falls back
  // to 'metric_value', and no second axis is laid out.
  const auto none = build_combo_chart(Json::object(), &df, "month", Json::array({1, "x"}));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->figure.trace_count(), 0u);
  EXPECT_EQ(none->y_column, "metric_value");
  EXPECT_FALSE(layout(*none).contains("yaxis2"));
}

// Checks both sides of the threshold: with 8 categories the hover reads the axis value, with 9 the
// axis gets its own tick texts and the hover switches to customdata.
TEST(ComboChart, LongCategoryAxesFromNineCategories) {
  const Json configs = Json::parse(R"([{"label": "Sales"}])");
  for (const std::size_t n : {8u, 9u}) {
    const Frame df = months(n);
    const auto r = build_combo_chart({{"presentation", {{"axis_label_max_length", 10}}}}, &df, "month", configs,
                                     nullptr, {{"axis_label_max_length", 3}});
    const Json& x = layout(*r)["xaxis"];
    if (n == 8) {
      EXPECT_EQ(trace(*r, 0)["hovertemplate"], "%{x}<br>Sales: %{y:,.2f}<extra></extra>");
      continue;
    }
    EXPECT_EQ(x["tickvals"].size(), 9u);
    // Tick values stay the full categories, since they must match the x values of the traces; only
    // the tick texts are shortened.
    EXPECT_EQ(x["tickvals"][0], "Category number 0 of the shop");
    EXPECT_EQ(x["tickangle"], -30);
    EXPECT_EQ(x["type"], "category");
    // size() counts bytes, not characters. Twelve leaves room for ten characters of which one is a
    // three-byte ellipsis: 9 + 3.
    for (const Json& t : x["ticktext"]) EXPECT_LE(t.get<std::string>().size(), 12u) << t;
    EXPECT_EQ(trace(*r, 0)["hovertemplate"], "%{customdata}<br>Sales: %{y:,.2f}<extra></extra>");
  }
}

TEST(ChoroplethMap, LocationsValuesAndLog) {
  // The country column mixes codes, Turkish and English names, stray spaces and one unknown place;
  // the value column mixes integers, a real and a text that is no number.
  const Frame df = frame_of({{"country", texts({" Turkey ", "TR", "DE", "Türkiye", "TÜRKİYE", "Hong Kong", "Mars"})},
                             {"metric_value", objects({5, -3, "n/a", 1234567.89, 2, 0, 1})}});
  std::optional<ChartRenderResult> r;
  const std::string log = printed([&] { r = build_map_choropleth_chart(Json::object(), &df, "country"); });
  ASSERT_TRUE(r);
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["type"], "choropleth");
  EXPECT_EQ(t["locations"], Json({"TUR", "TUR", "DEU", "TUR", "TUR", "HKG", "Mars"})) << "rows are not merged";
  // A code without a display name shows itself, as HKG does, and an unresolved place keeps its own
  // text. 'Mars' therefore stays in the row instead of being dropped.
  EXPECT_EQ(t["text"], Json({"Turkey", "Turkey", "Germany", "Turkey", "Turkey", "HKG", "Mars"}));
  // The text 'n/a' becomes 0.0, so locations, texts and values keep the same length and order.
  EXPECT_EQ(t["z"], Json({5.0, -3.0, 0.0, 1234567.89, 2.0, 0.0, 1.0}));
  // The colour scale starts at 0 although one value is -3.0; its upper end is the largest value.
  EXPECT_EQ(t["zmin"], 0);
  EXPECT_EQ(t["zmax"], 1234567.89);
  EXPECT_EQ(t["locationmode"], "ISO-3");
  EXPECT_EQ(t["colorscale"][0][1], "#f7fbff") << "Blues";
  EXPECT_EQ(t["hovertemplate"], "<b>%{text}</b><br>metric_value: %{z:,.0f}<extra></extra>");
  EXPECT_EQ(t["colorbar"], Json::parse(R"({"title":{"text":"metric_value","side":"right"},"thickness":12,"len":0.6})"));
  EXPECT_EQ(t["marker"]["line"], Json::parse(R"({"color":"#94a3b8","width":0.5})"));
  EXPECT_EQ(layout(*r)["paper_bgcolor"], "#e8f4fc");
  EXPECT_EQ(layout(*r)["geo"]["projection"]["type"], "natural earth");
  // The log line is compared in full, so the Python-like list form, the quotes and the closing
  // line break all count.
  EXPECT_EQ(log,
            "[MapChoropleth] locations=['TUR', 'TUR', 'DEU', 'TUR', 'TUR', 'HKG', 'Mars'] z=[5.0, -3.0, 0.0, "
            "1234567.89, 2.0, 0.0, 1.0] locationmode=ISO-3\n");
  // The returned frame is a changed copy: its country column holds display names and '__iso3__'
  // holds the codes.
  EXPECT_EQ(r->dataframe.column("country").str(0), "Turkey");
  EXPECT_EQ(r->dataframe.column("__iso3__").str(1), "TUR");
  EXPECT_EQ(df.column("country").str(0), " Turkey ") << "the input frame is unchanged";

  // std_country wins over x_col; a title labels the hover; no positive value: zmax 1.
  const Frame both = frame_of({{"std_country", texts({"DE"})}, {"country", texts({"Fransa"})}, {"v", ints({-2})}});
  const std::string switched = printed([&] { r = build_map_choropleth_chart({{"title", "Ciro"}}, &both, "country", "v"); });
  // Searched for rather than compared in full, because other lines may be printed in the same
  // call.
  EXPECT_NE(switched.find("[MapChoropleth] switching x_col from 'country' to std_country\n"), std::string::npos);
  EXPECT_EQ(r->x_column, "std_country");
  EXPECT_EQ(trace(*r, 0)["locations"], Json({"DEU"}));
  EXPECT_EQ(trace(*r, 0)["zmax"], 1.0);
  EXPECT_EQ(trace(*r, 0)["hovertemplate"], "<b>%{text}</b><br>Ciro: %{z:,.0f}<extra></extra>");
  // An unknown value column throws, while a null frame on the next line quietly gives no chart;
  // callers have to handle both.
  EXPECT_THROW(build_map_choropleth_chart(Json::object(), &both, "country", "nope"), std::exception);
  EXPECT_FALSE(build_map_choropleth_chart(Json::object(), nullptr, "country"));

  // The measure names the colour bar, never the builder's alias.
  r = build_map_choropleth_chart({{"metric_label", "Tutar"}, {"metric_col", "tutar"}}, &df, "country");
  // metric_label comes before metric_col. With metric_col alone, its text is used as it stands, as
  // the next check shows.
  EXPECT_EQ(trace(*r, 0)["colorbar"]["title"]["text"], "Tutar");
  r = build_map_choropleth_chart({{"metric_col", "tutar"}}, &df, "country");
  EXPECT_EQ(trace(*r, 0)["colorbar"]["title"]["text"], "tutar");
  // Cities colour no country: the map says so, and whether the scatter map finds them.
  for (const auto& [values, cities] : {std::pair{std::vector<std::string>{"İstanbul", "İzmir", "Şanlıurfa"}, true},
                                       std::pair{std::vector<std::string>{"Çay", "Kahve"}, false}}) {
    // Each frame holds places of one kind, none of them a country. That differs from the first
    // frame, where 'Mars' was tolerated among rows that did resolve.
    const Frame cities_frame = frame_of({{"şehir", texts(values)}, {"metric_value", ints(std::vector<std::int64_t>(values.size(), 1))}});
    // Caught by hand instead of through a throw macro because the error's column and its cities
    // flag are checked too. Returning normally counts as a failure.
    try {
      build_map_choropleth_chart(Json::object(), &cities_frame, "şehir");
      ADD_FAILURE() << "drawn";
    } catch (const UnresolvedPlacesError& e) {
      EXPECT_EQ(e.column(), "şehir");
      EXPECT_EQ(e.cities(), cities) << values.front();
    }
  }
}

TEST(ScatterMap, CoordinatesFromColumnsCitiesAndCentroids) {
  // Rows one to three are found by city. 'Atlantis' is not, so its country 'Almanya' supplies the
  // centroid. The last row has neither a known city nor a known country and is the one that
  // disappears.
  const Frame places = frame_of({{"city", texts({"İstanbul", " IZMIR ", "Ankara", "Atlantis", "Nowhere"})},
                                 {"country", texts({"", "", "", "Almanya", "Mars"})},
                                 {"metric_value", objects({0, 50, 100, 25, 1})}});
  std::optional<ChartRenderResult> r;
  const std::string log = printed([&] { r = build_map_scatter_chart(Json::object(), &places, "city"); });
  ASSERT_TRUE(r);
  EXPECT_EQ(log, "[MapScatter] Built-in coord lookup: 4/5 rows matched\n");
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["type"], "scattergeo");
  EXPECT_EQ(t["lat"].size(), 4u) << "the row without coordinates is dropped";
  EXPECT_DOUBLE_EQ(t["lat"][0].get<double>(), 41.0082);
  EXPECT_DOUBLE_EQ(t["lat"][3].get<double>(), 51.2) << "Almanya: the centroid";
  EXPECT_EQ(t["text"], Json({"İstanbul", " IZMIR ", "Ankara", "Atlantis"}));
  // Sizes run linearly from 5 to 40 between the smallest and largest value: 50 of 0 to 100 gives 5
  // + 35 × 0.5 = 22.5, and 25 gives 13.75.
  EXPECT_EQ(t["marker"]["size"], Json({5.0, 22.5, 40.0, 13.75}));
  EXPECT_EQ(t["customdata"], Json({0.0, 50.0, 100.0, 25.0}));
  EXPECT_EQ(t["marker"]["color"], t["customdata"]);
  EXPECT_EQ(t["hovertemplate"], "<b>%{text}</b><br>metric_value: %{customdata:,.0f}<extra></extra>");
  EXPECT_EQ(t["marker"]["opacity"], 0.85);
  // The returned frame loses the unplaced row as well, so it stays in step with the trace.
  EXPECT_EQ(r->dataframe.num_rows(), 4u);
  EXPECT_TRUE(r->dataframe.has_column("__lat__"));

  // Explicit columns: no lookup, no log line; equal values: size 20; std_country names the hover.
  const Frame explicit_ = frame_of({{"std_lat", reals({10, kNaN})},
                                    {"std_lon", objects({20, 30})},
                                    {"std_country", texts({"DEU", "TUR"})},
                                    {"metric_value", ints({3, 3})}});
  // The second row has a longitude but no latitude and is left out. An empty x column is
  // acceptable here because the coordinates come from std_lat and std_lon.
  const std::string quiet = printed([&] { r = build_map_scatter_chart(Json::object(), &explicit_, ""); });
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(trace(*r, 0)["lat"], Json({10.0}));
  EXPECT_EQ(trace(*r, 0)["text"], Json({"Germany"}));
  // Without a spread between smallest and largest value a linear scale would divide by zero, so a
  // fixed size stands in.
  EXPECT_EQ(trace(*r, 0)["marker"]["size"], Json({20}));

  // Nothing to look up: two lines and no chart.
  const Frame bare = frame_of({{"metric_value", ints({1})}});
  // With neither coordinates nor a place column there is nothing to place: the result is empty,
  // and the printed lines are the only sign of the reason.
  const std::string none = printed([&] { r = build_map_scatter_chart(Json::object(), &bare, ""); });
  EXPECT_FALSE(r);
  EXPECT_EQ(none,
            "[MapScatter] Built-in coord lookup: 0/1 rows matched\n"
            "[MapScatter] No coordinates resolved. Check city/country column names.\n");
}

TEST(HeatMap, TypedKeyOrderGapsAndDuplicates) {
  // The sizes are integers listed out of order, so the rows show the sorting: as numbers 9, 10,
  // 100, whereas as texts they would run 10, 100, 9. Labels become text after sorting.
  const Frame df = frame_of({{"size", ints({10, 9, 100, 9})},
                             {"region", texts({"b", "a", "a", "b"})},
                             {"metric_value", reals({1.5, 2, kNaN, 4})}});
  const auto r = build_heatmap_chart(Json::object(), &df, "region", "size");
  ASSERT_TRUE(r);
  const Json& t = trace(*r, 0);
  EXPECT_EQ(t["type"], "heatmap");
  EXPECT_EQ(t["y"], Json({"9", "10", "100"}));
  EXPECT_EQ(t["x"], Json({"a", "b"}));
  // Rows follow y, columns follow x. Row 9 has both cells; row 10 has no 'a', giving 0; in row 100
  // 'a' is NaN and 'b' is absent, so both are 0. A gap thus looks like a real zero in the chart.
  EXPECT_EQ(t["z"], Json::parse("[[2.0, 4.0], [0, 1.5], [0, 0]]"));
  EXPECT_EQ(t["colorscale"][0][1], "#f7fbff") << "Blues";
  EXPECT_EQ(t["hovertemplate"], "%{y}<br>%{x}<br>%{z:,.2f}<extra></extra>");
  EXPECT_EQ(r->x_column, "region");
  EXPECT_EQ(r->y_column, "size");
  EXPECT_EQ(r->dataframe.num_rows(), 4u);

  // The colour scale name is trimmed before lookup, and a style replaces the default 'Blues'.
  const auto styled = build_heatmap_chart(Json::object(), &df, "region", "size", "metric_value",
                                          {{"colorscale", " Viridis "}});
  EXPECT_EQ(trace(*styled, 0)["colorscale"][0][1], "#440154") << "Viridis";
  // Both rows fall on the same cell (1, 2). The builder throws instead of adding or picking one,
  // so data has to be grouped before it gets here.
  const Frame twice = frame_of({{"a", ints({1, 1})}, {"b", ints({2, 2})}, {"metric_value", ints({1, 2})}});
  EXPECT_THROW(build_heatmap_chart(Json::object(), &twice, "a", "b"), vx::py::ValueError);
}

TEST(Funnel, StagesAndTotals) {
  std::vector<std::string> stage;
  std::vector<double> value, other;
  for (int i = 0; i < 20; ++i) {
    stage.push_back("s" + std::to_string(i));
    value.push_back(i);
    other.push_back(1);
  }
  const Frame df = frame_of({{"stage", texts(stage)}, {"metric_value", reals(value)}, {"other", reals(other)}});
  // With an empty list of measures the builder uses metric_value. Stages are ranked by value, so
  // s19 comes first and s10 is the last of the ten.
  const auto direct = build_funnel_chart(Json::object(), &df, "stage", {});
  const Json& t = trace(*direct, 0);
  EXPECT_EQ(t["type"], "funnel");
  ASSERT_EQ(t["y"].size(), 10u) << "top_n 10 when called directly";
  EXPECT_EQ(t["y"][0], "s19");
  EXPECT_EQ(t["customdata"], t["y"]);
  EXPECT_EQ(t["hovertemplate"], "%{y}<br>%{x:,.2f}<extra></extra>");
  // Only the trace is cut to ten stages; the returned frame keeps all twenty rows.
  EXPECT_EQ(direct->dataframe.num_rows(), 20u);
  EXPECT_EQ(direct->y_column, "metric_value");

  // Two measures change the meaning of the chart: instead of stages, each measure becomes one bar
  // with its total over all rows, 20 × 1 = 20 for 'other' and 0 + 1 + … + 19 = 190 for
  // metric_value. The order is that of the argument, so y_column is 'other'.
  const auto totals = build_funnel_chart(Json::object(), &df, "stage", {"other", "metric_value"},
                                         {{"colors", {"#aa0000"}}});
  ASSERT_EQ(totals->figure.trace_count(), 2u);
  EXPECT_EQ(trace(*totals, 0)["y"], Json({"other"}));
  EXPECT_EQ(trace(*totals, 0)["x"], Json({20.0}));
  EXPECT_EQ(trace(*totals, 1)["x"], Json({190.0}));
  EXPECT_EQ(trace(*totals, 1)["name"], "metric_value");
  EXPECT_EQ(trace(*totals, 1)["marker"]["color"], "#aa0000") << "colours start again";
  EXPECT_EQ(totals->y_column, "other");
}

TEST(Distribution, BinsHistogramAndCounts) {
  const Frame df = frame_of({{"amount", reals({1, 2, kNaN, 3})}, {"kind", objects({"b", "a", nullptr, "b"})}});
  // Numbers are cut to whole ones, 12.9 to 12, and true counts as 1. A negative becomes 0, and 0
  // is kept instead of being replaced by the default. Text is not parsed: '30' falls back to 20,
  // as null does.
  const struct {
    Json bins;
    std::int64_t nbinsx;
  } cases[] = {{35, 35}, {12.9, 12}, {true, 1}, {0, 0}, {"30", 20}, {nullptr, 20}, {-4, 0}};
  for (const auto& c : cases) {
    const auto r = build_distribution_chart({{"presentation", {{"bins", c.bins}}}}, &df, "amount");
    ASSERT_TRUE(r);
    EXPECT_EQ(trace(*r, 0)["nbinsx"], c.nbinsx) << c.bins.dump();
  }
  const auto hist = build_distribution_chart(Json::object(), &df, "amount", nullptr, {{"bins", 3}});
  const Json& h = trace(*hist, 0);
  EXPECT_EQ(h["type"], "histogram");
  EXPECT_EQ(h["nbinsx"], 20) << "bins are read from the metric spec only";
  // The NaN is removed from the trace, while the returned frame still has its four rows.
  EXPECT_EQ(h["x"], Json({1.0, 2.0, 3.0}));
  EXPECT_EQ(h["hovertemplate"], "amount: %{x}<br>Count: %{y}<extra></extra>");
  EXPECT_EQ(layout(*hist)["bargap"], 0.05);
  EXPECT_EQ(layout(*hist)["yaxis"]["title"]["text"], "Count");
  EXPECT_EQ(hist->y_column, "count");
  EXPECT_EQ(hist->dataframe.num_rows(), 4u);

  // A column that is not numeric gets one bar per value with its count. The null row is not
  // counted: two 'b', one 'a', and no third bar.
  const auto bars = build_distribution_chart(Json::object(), &df, "kind");
  EXPECT_EQ(trace(*bars, 0)["type"], "bar");
  EXPECT_EQ(trace(*bars, 0)["x"], Json({"a", "b"}));
  EXPECT_EQ(trace(*bars, 0)["y"], Json({1, 2}));
  EXPECT_FALSE(layout(*bars).contains("bargap"));

  // A numeric column with nothing but gaps leaves no value to bin and gives no chart, whereas an
  // empty column name throws.
  const Frame gaps = frame_of({{"amount", reals({kNaN})}});
  EXPECT_FALSE(build_distribution_chart(Json::object(), &gaps, "amount"));
  EXPECT_THROW(build_distribution_chart(Json::object(), &df, ""), std::exception);
}

// Every family answers a figure through the engine once the builders are registered.
TEST(SpecialBuilders, DrawThroughTheEngine) {
  // Registration comes first, since the render calls below find the special families through the
  // engine.
  register_special_builders();
  const Frame df = frame_of({{"city", texts({"İstanbul", "İzmir", "Ankara"})},
                             {"country", texts({"TR", "DE", "Türkiye"})},
                             {"region", texts({"a", "b", "a"})},
                             {"metric_value", ints({3, 2, 1})}});
  // Options carry what a family needs beyond x and the measures: combo its measure configs,
  // heatmap its second dimension. The untouched 'dist' serves the families that need neither. The
  // table stores pointers, so all three must outlive the loop.
  RenderOptions combo;
  combo.measure_configs = Json::parse(R"([{"label":"metric_value"},{"label":"metric_value","axis":"secondary"}])");
  RenderOptions heat;
  heat.y_col = "region";
  RenderOptions dist;
  // ' Box ' and 'violin' are drawn like 'distribution', the name being read without its spaces and
  // capitals. Box has an empty x yet gives a histogram, although the builder called directly with
  // an empty column throws. Violin over the text column 'region' gives bars.
  const struct {
    const char* family;
    const char* x;
    const RenderOptions* options;
    const char* trace_type;
  } cases[] = {
      {"combo", "city", &combo, "bar"},
      {"map_choropleth", "country", &dist, "choropleth"},
      {"map_scatter", "city", &dist, "scattergeo"},
      {"heatmap", "city", &heat, "heatmap"},
      {"funnel", "city", &dist, "funnel"},
      {"distribution", "metric_value", &dist, "histogram"},
      {" Box ", "", &dist, "histogram"},
      {"violin", "region", &dist, "bar"},
  };
  for (const auto& c : cases) {
    ChartResult r;
    // printed() is used here only to keep the log lines of the maps out of the test output; the
    // chart comes back through r, which is fresh for each case.
    printed([&] { r = render_chart_from_metric_spec(Json::object(), &df, c.family, c.x, {"metric_value"}, *c.options); });
    ASSERT_TRUE(r) << c.family;
    EXPECT_EQ(trace(*r, 0)["type"], c.trace_type) << c.family;
  }
  // Funnel through the engine keeps 15 stages.
  std::vector<std::int64_t> many;
  for (int i = 0; i < 30; ++i) many.push_back(i);
  const Frame stages = frame_of({{"stage", ints(many)}, {"metric_value", ints(many)}});
  // Thirty stages are cut to fifteen here, against ten in the direct call, so the two paths use
  // different limits and a change to one does not move the other.
  const auto funnel = render_chart_from_metric_spec(Json::object(), &stages, "funnel", "stage", {});
  EXPECT_EQ(trace(*funnel, 0)["y"].size(), 15u);
}

}  // namespace
}  // namespace vx::charts
