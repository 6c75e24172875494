// The store chart builder end to end over store tables on a temporary base directory: the common
// preparation and its refusals, every family built so far with and without request filters and
// a drill step, the skip reasons of the default path, gauges, single totals and distributions.
//
// The special families (funnel, heat-map, distribution, maps) have no renderer on main yet; where
// a test needs one, a recording builder stands in for it through the engine's registry and shows
// what the engine was handed.
#include "charts/render/engine.h"
#include "charts/sql/metric_sql.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/frame/records.h"
#include "platform/py/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

namespace vx::charts {
namespace {

Json J(const char* text) { return json::loads(text); }
// Values are compared as dumped text. An expected literal goes through J first where its spacing
// may differ from the dump, and key order counts, since records come out in column order.
std::string D(const Json& v) { return json::dumps(v); }

constexpr std::int64_t kNsPerDay = 86400LL * 1000000000LL;
// Midnight of a calendar day as nanoseconds since 1970-01-01, the unit the datetime columns are
// filled with here. For example, 2024-01-15 is day 19737, which is then multiplied by kNsPerDay.
std::int64_t day_ns(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count() * kNsPerDay;
}

// What a stand-in special builder was handed.
struct SpecialSeen {
  // Owned strings, because the call's own fields may not outlive the builder's return while the
  // test reads these afterwards.
  std::string x_col, y_col, value_col, lat_col, lon_col;
  std::optional<std::int64_t> top_n;
  frame::Frame df;
};

// Adds up one column over all rows. Cells that are not numbers, such as nulls, are passed over, so
// a total says nothing about how many rows there were.
double column_sum(const frame::Frame& df, const std::string& name) {
  double total = 0;
  for (const Json& r : frame::to_records(df)) {
    if (r[name].is_number()) total += r[name].get<double>();
  }
  return total;
}

// Row order is kept, so lists taken from the same frame line up by index.
std::vector<Json> column_values(const frame::Frame& df, const std::string& name) {
  std::vector<Json> out;
  for (const Json& r : frame::to_records(df)) out.push_back(r[name]);
  return out;
}

// Counts the places where needle starts. The search moves on by one character, so overlapping
// matches count too: "aa" is found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

class MetricSqlTest : public ::testing::Test {
 protected:
  // A failed assertion in here keeps the test body from running, so the tests can take both tables
  // for granted.
  void SetUp() override {
    temp_.emplace("vx-chartsql-test");
    // Has to come before the first table is created, or the tables would land in whatever base
    // directory was set before.
    store::set_store_base_dir(temp_->str());
    // Four regions over two segments and four months; "empty" holds no value at all.
    frame::Frame sales = frame::Frame::from_columns({
        {"region", frame::Column::strings({"North", "North", "South", "South", "East", "West"})},
        {"segment", frame::Column::strings({"Retail", "Corporate", "Retail", "Retail", "Corporate", "Retail"})},
        {"order_date", frame::Column::datetime({day_ns(2024, 1, 15), day_ns(2024, 2, 10), day_ns(2024, 1, 20),
                                                day_ns(2024, 3, 5), day_ns(2024, 3, 15), day_ns(2023, 12, 31)})},
        {"amount", frame::Column::float64({10, 20, 5, 7, 3, 1})},
        {"qty", frame::Column::int64({1, 2, 3, 4, 5, 6})},
        {"empty", frame::Column::float64({NAN, NAN, NAN, NAN, NAN, NAN})},
    });
    // The sums the tests rely on: North 30, South 12, East 3 and West 1, together 46. The Retail
    // rows hold 10, 5, 7 and 1, which is 23, and so do the Corporate rows. Changing a row changes
    // expectations throughout the tests.
    ASSERT_TRUE(store::create_table_from_dataframe(sales, "sales"));
    frame::Frame places = frame::Frame::from_columns({
        {"city", frame::Column::strings({"Ankara", "Ankara", "İzmir"})},
        {"STD_LAT", frame::Column::float64({39.9, 39.8, 38.4})},
        {"STD_LON", frame::Column::float64({32.8, 32.9, 27.1})},
        {"amount", frame::Column::float64({4, 6, 5})},
    });
    // The two Ankara rows are chosen so that the larger latitude and the larger longitude sit in
    // different rows.
    ASSERT_TRUE(store::create_table_from_dataframe(places, "places"));
  }
  void TearDown() override {
    for (SpecialFamily f : {SpecialFamily::funnel, SpecialFamily::heatmap, SpecialFamily::distribution,
                            SpecialFamily::map_choropleth, SpecialFamily::map_scatter}) {
      register_special_chart_builder(f, {});
    }
    // The order matters: the connection is closed, then the database is released, then the base
    // directory is reset, and the temporary directory goes last, when the store no longer uses it.
    store::close_thread_connection();
    store::release_store_database();
    store::set_store_base_dir(std::nullopt);
    temp_.reset();
  }

  // A recording builder for `family` that draws one trace of the frame it was handed.
  void stand_in(SpecialFamily family, std::string trace_type) {
    // The trace type is captured by value because the builder runs long after this call has
    // returned. Registering a family again puts the new builder in place of the old one.
    register_special_chart_builder(family, [this, trace_type](const SpecialChartCall& c) -> ChartResult {
      // Replaces the whole record, so seen_ shows the last call alone. It is not cleared between
      // builds, which is why tests assert that a build succeeded before they read it.
      seen_ = SpecialSeen{std::string(c.x_col), std::string(c.y_col), std::string(c.value_col),
                          std::string(c.lat_col), std::string(c.lon_col), c.top_n, c.df};
      figure::Figure fig;
      fig.add_trace({{"type", trace_type}});
      return ChartRenderResult{std::move(fig), c.df, std::string(c.x_col), "stand_in"};
    });
  }
  void stand_in_all() {
    stand_in(SpecialFamily::funnel, "funnel");
    stand_in(SpecialFamily::heatmap, "heatmap");
    stand_in(SpecialFamily::distribution, "histogram");
    stand_in(SpecialFamily::map_choropleth, "choropleth");
    stand_in(SpecialFamily::map_scatter, "scattergeo");
  }

  // One build with its printed lines.
  ChartResult build(Json& config, std::optional<std::string_view> table, const MetricSqlRequest& request = {}) {
    ::testing::internal::CaptureStdout();
    // The capture must be ended on both ways out. GoogleTest allows one stdout capture at a time,
    // so one left open by an exception would abort the next build.
    try {
      ChartResult r = _build_metric_sql_chart_result(config, table, request);
      printed_ = ::testing::internal::GetCapturedStdout();
      return r;
    } catch (...) {
      // The text is kept before the exception goes on, so tests can check what was printed ahead
      // of a failure.
      printed_ = ::testing::internal::GetCapturedStdout();
      throw;
    }
  }

  // Optional so that TearDown can destroy the directory at a chosen point instead of leaving it to
  // the fixture's destructor.
  std::optional<test_support::TempDir> temp_;
  std::optional<SpecialSeen> seen_;
  std::string printed_;
};

// Builds a config from the spec and any outer keys such as id, title or chart_type. The extra text
// must be a JSON object, and a metric_spec inside it would be overwritten by the first argument.
Json chart(const char* spec, const char* extra = "{}") {
  Json c = J(extra);
  c["metric_spec"] = J(spec);
  return c;
}

// A refusal is an empty result, not an exception. The reason and its details go into the config
// under the two skip keys, and one line is printed.
TEST_F(MetricSqlTest, PreparationRefusalsAreRecordedAndPrinted) {
  struct Case {
    const char* name;
    Json config;
    std::optional<std::string_view> table;
    const char* reason;
    const char* details;
  };
  // A spec that is text counts as no spec, and an empty table name is refused like a missing one.
  // The candlestick case names no chart_family, so its family is found from chart_type,
  // "Candlestick OHLC".
  const Case cases[] = {
      {"no metric spec", J(R"({"id": 1})"), "sales", "missing_metric_spec_or_table", R"({"has_metric_spec": false})"},
      {"text metric spec", J(R"({"id": 1, "metric_spec": "bar of amount"})"), "sales",
       "missing_metric_spec_or_table", R"({"has_metric_spec": false})"},
      {"empty table", chart(R"({"measures": [{"column": "amount"}]})"), "", "missing_metric_spec_or_table",
       R"({"has_metric_spec": true})"},
      {"candlestick", chart(R"({"measures": [{"column": "amount"}]})", R"({"chart_type": "Candlestick OHLC"})"), "sales",
       "unsupported_family", R"({"family": "candlestick"})"},
      {"no measures", chart(R"({"chart_family": "bar", "measures": []})"), "sales", "missing_measures", "{}"},
      {"gauge with two", chart(R"({"chart_family": "gauge", "measures": [{"column": "amount"}, {"column": "qty"}]})"),
       "sales", "gauge_single_measure_only", R"({"measure_count": 2})"},
      {"map scatter with three", chart(R"({"chart_family": "map_scatter", "x_dimension": "region",
           "measures": [{"column": "amount"}, {"column": "qty"}, {"column": "empty"}]})"),
       "sales", "map_scatter_single_measure_only", R"({"measure_count": 3})"},
  };
  for (const auto& c : cases) {
    // A copy, because build writes the skip keys into the config it is given and the cases are
    // const.
    Json config = c.config;
    EXPECT_FALSE(build(config, c.table)) << c.name;
    // The default "" turns a missing key into a plain mismatch that names the case.
    EXPECT_EQ(config.value("_sql_skip_reason", ""), c.reason) << c.name;
    EXPECT_EQ(D(config["_sql_skip_details"]), D(J(c.details))) << c.name;
    EXPECT_EQ(count_of(printed_, "[ChartSQL] SQL-first skipped: "), 1u) << c.name << printed_;
  }

  // The table sales_tbl does not exist, yet the reason is missing_measures: an empty measure list
  // is refused before the table's columns are looked up. With empty details the line ends right
  // after next_op=.
  Json sales = chart(R"({"chart_family": "bar", "measures": []})", R"({"id": 7, "title": "Sales"})");
  build(sales, "sales_tbl");
  EXPECT_NE(printed_.find("[ChartSQL] SQL-first skipped: missing_measures | chart_id=7, title=Sales, "
                          "table=sales_tbl, next_col=, next_op=\n"),
            std::string::npos)
      << printed_;
  // Without a title the name is printed, without an id "unknown", and without a table "None".
  // Details follow the drill fields, with booleans written as False or True. The comparison is
  // exact, so nothing else may be printed.
  Json named = J(R"({"name": "Revenue"})");
  build(named, std::nullopt, {.next_col = "region", .next_op = "first_letter"});
  EXPECT_EQ(printed_, "[ChartSQL] SQL-first skipped: missing_metric_spec_or_table | chart_id=unknown, title=Revenue, "
                      "table=None, next_col=region, next_op=first_letter, has_metric_spec=False\n");
}

// Unlike the refusals above, these specs end in an exception. The skip keys are still written
// before it leaves the builder, so a caller that catches it can find the reason in the config.
TEST_F(MetricSqlTest, RadarWithOneMeasureAndMissingColumnsFailAsInvalidMetricSpecs) {
  struct Case {
    const char* name;
    Json config;
    const char* table;
    const char* message;
    const char* details;
  };
  const Case cases[] = {
      {"radar with one measure", chart(R"({"chart_family": "radar", "x_dimension": "region",
           "measures": [{"column": "amount"}]})"), "sales", "radar_requires_multiple_measures", R"({"measure_count": 1})"},
      {"a table that does not exist", chart(R"({"chart_family": "bar", "x_dimension": "region",
           "measures": [{"column": "amount"}]})"), "nowhere", "No columns available for SQL-first validation",
       R"({"family": "bar", "error": "No columns available for SQL-first validation"})"},
      {"a measure column the table lacks", chart(R"({"chart_family": "bar", "x_dimension": "region",
           "measures": [{"column": "Revenue"}]})"), "sales", "Metric column 'Revenue' not found",
       R"({"family": "bar", "error": "Metric column 'Revenue' not found"})"},
  };
  for (const auto& c : cases) {
    Json config = c.config;
    try {
      build(config, c.table);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const InvalidChartSpecError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    // The radar check records its own reason with the measure count. The other cases share
    // validation_failed and carry the exception's message in the details under "error".
    const std::string reason = std::string(c.name) == "radar with one measure" ? "radar_requires_multiple_measures"
                                                                               : "validation_failed";
    EXPECT_EQ(config["_sql_skip_reason"], reason) << c.name;
    EXPECT_EQ(D(config["_sql_skip_details"]), D(J(c.details))) << c.name;
  }
  // A table that cannot be described ends up as a table with no columns. The line about the failed
  // schema read is printed on the way, ahead of the exception.
  Json missing = chart(R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})");
  EXPECT_THROW(build(missing, "nowhere"), InvalidChartSpecError);
  EXPECT_NE(printed_.find("DuckDB tablo schema bilgisi hatası: "), std::string::npos) << printed_;
}

// Guards against a column list remembered by table name. The same config fails while sales has no
// profit column and must succeed once a table of that name has one.
TEST_F(MetricSqlTest, ATableRebuiltWithOtherColumnsIsCheckedAgainstTheNewOnes) {
  Json config = chart(R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "profit"}]})",
                      R"({"x_column": "region"})");
  EXPECT_THROW(build(config, "sales"), InvalidChartSpecError);
  const frame::Frame rebuilt = frame::Frame::from_columns(
      {{"region", frame::Column::strings({"North", "South"})}, {"profit", frame::Column::float64({2, 3})}});
  ASSERT_TRUE(store::create_table_from_dataframe(rebuilt, "sales"));
  const ChartResult r = build(config, "sales");
  ASSERT_TRUE(r) << printed_;
  // The sum of the rebuilt rows, 2 + 3, so the data is new as well as the columns.
  EXPECT_DOUBLE_EQ(column_sum(r->dataframe, "metric_value"), 5);
}

// One config goes through three builds in a row: the second reason replaces the first together
// with its details, and the successful third build removes both keys. A key left behind would
// report a skip for a chart that was drawn.
TEST_F(MetricSqlTest, SkipKeysDescribeOnlyTheLatestCall) {
  Json config = chart(R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})");
  EXPECT_FALSE(build(config, "sales", {.filters = J(R"({"region": "Nowhere"})")}));
  EXPECT_EQ(config["_sql_skip_reason"], "empty_sql_result");
  EXPECT_FALSE(build(config, ""));
  EXPECT_EQ(config["_sql_skip_reason"], "missing_metric_spec_or_table");
  EXPECT_EQ(D(config["_sql_skip_details"]), R"({"has_metric_spec": true})");
  EXPECT_TRUE(build(config, "sales"));
  EXPECT_FALSE(config.contains("_sql_skip_reason"));
  EXPECT_FALSE(config.contains("_sql_skip_details"));
}

// Each family three ways: as stored; under request filters; under a drill filter with a drill
// step into the first letter of the region. The totals are those of the rows each way selects.
TEST_F(MetricSqlTest, EveryFamilyIsDrawnWithAndWithoutFiltersAndADrillStep) {
  // Needed before the loop, since the funnel, heat-map, histogram and choropleth rows would
  // otherwise have nothing to draw them.
  stand_in_all();
  struct Family {
    const char* name;
    const char* spec;
    const char* table;
    const char* trace;          // the first trace's type
    const char* x_column;       // as stored ("" where the path sets it so)
    const char* value_column;   // whose sum is the total
    const char* y_column;       // as answered without a drill step
  };
  // A month grain renames the x column to drill_order_date_year_month, the same pattern of column
  // and step that gives drill_region_first_letter. A single total has no dimension, so its x
  // column is metric_name.
  const Family families[] = {
      {"bar", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})", "sales", "bar",
       "region", "metric_value", "metric_value"},
      {"line by month", R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time", "time_grain": "month",
           "measures": [{"column": "amount"}]})", "sales", "scatter", "drill_order_date_year_month", "metric_value", "metric_value"},
      {"area", R"({"chart_family": "area", "x_dimension": "region", "measures": [{"column": "amount"}]})", "sales",
       "scatter", "region", "metric_value", "metric_value"},
      {"pie", R"({"chart_family": "pie", "x_dimension": "region", "measures": [{"column": "amount"}]})", "sales", "pie",
       "region", "metric_value", "metric_value"},
      {"funnel", R"({"chart_family": "funnel", "x_dimension": "region", "measures": [{"column": "amount"}]})", "sales",
       "funnel", "region", "metric_value", "metric_value"},
      {"heat-map", R"({"chart_family": "heatmap", "x_dimension": "region", "breakout_dimension": "segment",
           "measures": [{"column": "amount"}, {"column": "qty"}]})", "sales", "heatmap", "region", "metric_value", "metric_value"},
      {"treemap", R"({"chart_family": "treemap", "x_dimension": "region", "measures": [{"column": "amount"}]})", "sales",
       "treemap", "region", "metric_value", "metric_value"},
      {"sunburst", R"({"chart_family": "sunburst", "x_dimension": "region", "measures": [{"column": "amount"}]})",
       "sales", "sunburst", "region", "metric_value", "metric_value"},
      {"waterfall", R"({"chart_family": "waterfall", "x_dimension": "region", "measures": [{"column": "amount"}]})",
       "sales", "waterfall", "region", "metric_value", "metric_value"},
      {"choropleth", R"({"chart_family": "map_choropleth", "x_dimension": "region", "measures": [{"column": "amount"}]})",
       "sales", "choropleth", "region", "metric_value", "metric_value"},
      {"gauge", R"({"chart_family": "gauge", "measures": [{"column": "amount", "aggregation": "sum"}]})", "sales",
       "indicator", "", "metric_value", "metric_value"},
      {"single total", R"({"chart_family": "bar", "measures": [{"column": "amount", "aggregation": "sum"}]})", "sales",
       "bar", "metric_name", "metric_value", "metric_value"},
      {"histogram", R"({"chart_family": "histogram", "measures": [{"column": "amount"}]})", "sales", "histogram",
       "x_metric_value", "x_metric_value", "stand_in"},
  };
  struct Way {
    const char* name;
    MetricSqlRequest request;
    double total;
  };
  // The filter keeps North and South, 30 + 12 = 42. The drill filter keeps the Retail rows, 10 + 5
  // + 7 + 1 = 23. Grouping by first letter afterwards changes the groups but not that sum.
  const Way ways[] = {
      {"as stored", {}, 46},
      {"filtered", {.filters = J(R"({"region": ["North", "South"]})")}, 42},
      {"drilled",
       {.drill_filters = J(R"([{"col": "segment", "val": "Retail"}])"), .next_col = "region", .next_op = "first_letter"},
       23},
  };
  for (const auto& f : families) {
    for (const auto& w : ways) {
      const std::string name = std::string(f.name) + ", " + w.name;
      // A fresh config for each pair, so a skip key from one build cannot leak into the check of
      // the next.
      Json config = chart(f.spec, R"({"id": 3, "title": "Chart"})");
      const ChartResult r = build(config, f.table, w.request);
      ASSERT_TRUE(r) << name << ": " << config.value("_sql_skip_reason", "") << " " << printed_;
      EXPECT_EQ(printed_.find("[ChartSQL]"), std::string::npos) << name << printed_;
      ASSERT_GE(r->figure.trace_count(), 1u) << name;
      // The trace type is the same in all three ways: a drill step changes what a chart is grouped
      // by, not its family.
      EXPECT_EQ(r->figure.trace(0)["type"], f.trace) << name;
      // A drill step gives every chart but a gauge a dimension, and so the default path.
      const bool drilled = w.request.next_col.is_string() && std::string(f.name) != "gauge";
      // A gauge ignores the drill step and keeps its empty x column, though the drill filter still
      // narrows its total to 23.
      EXPECT_EQ(r->x_column, drilled ? "drill_region_first_letter" : f.x_column) << name;
      EXPECT_EQ(r->y_column, drilled ? "metric_value" : f.y_column) << name;
      EXPECT_DOUBLE_EQ(column_sum(r->dataframe, drilled ? "metric_value" : f.value_column), w.total) << name;
      EXPECT_FALSE(config.contains("_sql_skip_reason")) << name;
    }
  }
}

TEST_F(MetricSqlTest, AScatterChartWithoutAnXMetricIsBuiltAlongItsDimension) {
  // A text x dimension marked as a category, no identity line: no x metric, so the default path.
  Json config = chart(R"({"chart_family": "scatter", "x_dimension": "region", "x_role": "category",
      "measures": [{"column": "amount"}]})",
                      R"({"x_column": "region"})");
  const ChartResult r = build(config, "sales");
  ASSERT_TRUE(r) << printed_;
  EXPECT_EQ(r->x_column, "region");
  EXPECT_EQ(r->figure.trace(0)["type"], "scatter");
  // All six rows are counted once: 30 + 12 + 3 + 1.
  EXPECT_DOUBLE_EQ(column_sum(r->dataframe, "metric_value"), 46);
}

TEST_F(MetricSqlTest, DrillStepGroupsByTheRequestedLabels) {
  stand_in(SpecialFamily::funnel, "funnel");
  Json config = chart(R"({"chart_family": "funnel", "x_dimension": "region", "measures": [{"column": "amount"}]})");
  ASSERT_TRUE(build(config, "sales", {.next_col = "region", .next_op = "first_letter"}));
  // North, South, East and West each start with a different letter, so there are still four
  // groups. They come largest total first, the order used when the measure names no direction.
  EXPECT_EQ(D(Json(column_values(seen_->df, "drill_region_first_letter"))), R"(["N", "S", "E", "W"])");
  EXPECT_EQ(D(Json(column_values(seen_->df, "metric_value"))), "[30.0, 12.0, 3.0, 1.0]");
}

TEST_F(MetricSqlTest, OrderLimitAndSeriesFollowTheFamily) {
  stand_in_all();
  // Bar-like charts without a series: the top_n in the chart's sort direction.
  Json funnel = chart(R"({"chart_family": "funnel", "x_dimension": "region",
      "measures": [{"column": "amount", "top_n": 2, "sort_direction": " ASC "}]})");
  // The direction is read without regard to case or surrounding blanks, so " ASC " sorts upwards.
  // The two smallest totals are West with 1 and East with 3.
  ASSERT_TRUE(build(funnel, "sales"));
  EXPECT_EQ(D(Json(column_values(seen_->df, "region"))), R"(["West", "East"])");
  // The limit is handed to the renderer as well, although the frame has already been cut to two
  // rows.
  EXPECT_EQ(seen_->top_n, 2);

  // A heat-map groups by both dimensions in order; its second axis is the series.
  Json heat = chart(R"({"chart_family": "heatmap", "x_dimension": "region", "breakout_dimension": "segment",
      "measures": [{"column": "qty", "aggregation": "max"}]})");
  ASSERT_TRUE(build(heat, "sales"));
  EXPECT_EQ(seen_->x_col, "region");
  EXPECT_EQ(seen_->y_col, "segment");
  EXPECT_EQ(seen_->df.columns(), (std::vector<std::string>{"region", "segment", "metric_value"}));
  // Read together with the segments below: five pairs, sorted by region and then by segment. Pairs
  // without rows, such as South and Corporate, are left out rather than filled with nulls.
  EXPECT_EQ(D(Json(column_values(seen_->df, "region"))), R"(["East", "North", "North", "South", "West"])");
  EXPECT_EQ(D(Json(column_values(seen_->df, "segment"))), R"(["Corporate", "Corporate", "Retail", "Retail", "Retail"])");

  // A bar chart with a series gets every group from the store (five region and segment pairs,
  // though top_n is 2), and one trace per series. (The single-measure form keeps the breakout
  // as its only dimension; the record's x column is the category axis.)
  Json bar = chart(R"({"chart_family": "bar", "x_dimension": "region", "breakout_dimension": "segment",
      "measures": [{"column": "amount", "top_n": 2}]})", R"({"x_column": "region"})");
  const ChartResult bars = build(bar, "sales");
  ASSERT_TRUE(bars);
  // Cutting to two rows in the store would drop single pairs and leave holes in the series, so the
  // limit is not applied to the query.
  EXPECT_EQ(bars->dataframe.num_rows(), 5u);
  // One trace for Retail and one for Corporate.
  EXPECT_EQ(bars->figure.trace_count(), 2u);

  // A treemap takes up to 200 groups whatever top_n says.
  Json tree = chart(R"({"chart_family": "treemap", "x_dimension": "region", "measures": [{"column": "amount", "top_n": 1}]})");
  // All four regions come back although top_n is 1.
  const ChartResult treemap = build(tree, "sales");
  ASSERT_TRUE(treemap);
  EXPECT_EQ(treemap->dataframe.num_rows(), 4u);
}

// The chart's region filter replaces the request's filter on the same column. Were both applied,
// no row could be North and South at once and the result would be empty.
TEST_F(MetricSqlTest, TheChartsOwnFiltersApplyOverTheRequestsFilters) {
  stand_in(SpecialFamily::funnel, "funnel");
  Json config = chart(R"({"chart_family": "funnel", "x_dimension": "segment",
      "base_filters": [{"column": "region", "operator": "=", "value": "South"},
                       {"column": "qty", "operator": "!=", "value": 4}],
      "measures": [{"column": "amount"}]})");
  const Json request_filters = J(R"({"region": "North"})");
  const Json request_drills = J(R"([{"col": "segment", "val": "Retail"}])");
  ASSERT_TRUE(build(config, "sales", {.filters = request_filters, .drill_filters = request_drills}));
  // South has two Retail rows, with amounts 5 and 7. The second has qty 4 and falls to the chart's
  // != filter.
  EXPECT_EQ(D(Json(column_values(seen_->df, "metric_value"))), "[5.0]");  // South, Retail, qty 3
  // Merging the filters must leave the caller's values as they were, since the same request may
  // serve other charts.
  EXPECT_EQ(D(request_filters), R"({"region": "North"})");
  EXPECT_EQ(request_drills.size(), 1u);
}

TEST_F(MetricSqlTest, MapScatterChartsCarryTheLargestCoordinatesOfEachGroup) {
  stand_in(SpecialFamily::map_scatter, "scattergeo");
  Json config = chart(R"({"chart_family": "map_scatter", "x_dimension": "city", "measures": [{"column": "amount"}]})");
  ASSERT_TRUE(build(config, "places"));
  // The table was created with STD_LAT and STD_LON; the builder finds them and hands them on in
  // lower case.
  EXPECT_EQ(seen_->lat_col, "std_lat");
  EXPECT_EQ(seen_->lon_col, "std_lon");
  EXPECT_EQ(seen_->df.columns(), (std::vector<std::string>{"city", "metric_value", "std_lat", "std_lon"}));
  // The groups come back in no set order: each city is checked against its own coordinates.
  const auto cities = column_values(seen_->df, "city");
  const auto lat = column_values(seen_->df, "std_lat");
  const auto lon = column_values(seen_->df, "std_lon");
  std::map<std::string, std::string> by_city;
  for (std::size_t i = 0; i < cities.size(); ++i)
    by_city[cities[i].get<std::string>()] = D(Json::array({lat[i], lon[i]}));
  // Each maximum is taken on its own. Ankara gets 39.9 from its first row and 32.9 from its
  // second, a pair that is in neither row.
  EXPECT_EQ(by_city, (std::map<std::string, std::string>{{"Ankara", "[39.9, 32.9]"}, {"İzmir", "[38.4, 27.1]"}}));

  // Over a table without coordinates the chart is drawn from its values alone.
  Json plain = chart(R"({"chart_family": "map_scatter", "x_dimension": "region", "measures": [{"column": "amount"}]})");
  ASSERT_TRUE(build(plain, "sales"));
  // Empty names tell the renderer that there are no coordinates, and the frame has no columns for
  // them either.
  EXPECT_EQ(seen_->lat_col, "");
  EXPECT_EQ(seen_->df.columns(), (std::vector<std::string>{"region", "metric_value"}));
}

// Each skip reason of the default path: recorded once, printed once, with its details.
TEST_F(MetricSqlTest, DefaultPathSkipReasonsAreLoggedOnce) {
  struct Case {
    const char* name;
    const char* spec;
    MetricSqlRequest request;
    const char* reason;
    const char* details;
  };
  // The details hold what is needed to trace the query. The measure names no aggregation, so it is
  // recorded as sum. The last case relies on no funnel builder being registered in this test.
  const Case cases[] = {
      {"no dimension", R"({"chart_family": "line", "measures": [{"column": "amount"}]})", {},
       "missing_primary_dimension", R"({"family": "line"})"},
      {"no rows", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})",
       {.filters = J(R"({"region": "Nowhere"})")}, "empty_sql_result",
       R"({"family": "bar", "dimensions": [{"column": "region", "alias": "region", "op": null}],
           "metrics": [{"column": "amount", "agg": "sum", "alias": "metric_value"}],
           "filters": {"region": "Nowhere"}})"},
      {"only null values", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "empty"}]})", {},
       "all_null_metrics", R"({"family": "bar", "metric_col": "empty"})"},
      {"nothing drawn", R"({"chart_family": "funnel", "x_dimension": "region", "measures": [{"column": "amount"}]})", {},
       "renderer_returned_none", R"({"family": "funnel"})"},
  };
  for (const auto& c : cases) {
    Json config = chart(c.spec, R"({"id": 5})");
    EXPECT_FALSE(build(config, "sales", c.request)) << c.name;
    EXPECT_EQ(config.value("_sql_skip_reason", ""), c.reason) << c.name;
    EXPECT_EQ(D(config["_sql_skip_details"]), D(J(c.details))) << c.name;
    // Two counts, because the first alone would accept one line with the wrong reason and the
    // second alone would miss an extra line with another reason.
    EXPECT_EQ(count_of(printed_, "[ChartSQL] SQL-first skipped: "), 1u) << c.name << printed_;
    EXPECT_EQ(count_of(printed_, std::string("[ChartSQL] SQL-first skipped: ") + c.reason + " | chart_id=5"), 1u)
        << c.name << printed_;
  }

  // A store failure is recorded, printed, and raised again unchanged.
  Json config = chart(R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})");
  // InvalidChartSpecError has its own clause ahead of the broader one, so that a store error
  // turned into an invalid spec fails the test instead of passing as a std::invalid_argument.
  try {
    build(config, "sales", {.drill_filters = J(R"(["not a filter"])")});
    ADD_FAILURE() << "no failure";
  } catch (const InvalidChartSpecError&) {
    ADD_FAILURE() << "the store's error became an invalid metric spec";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "a drill-down filter must be a mapping");
  }
  EXPECT_EQ(config["_sql_skip_reason"], "grouped_metrics_exception");
  // The error text is checked on its own and the dimensions separately, so further keys in the
  // details do not break the test.
  EXPECT_EQ(config["_sql_skip_details"]["error"], "a drill-down filter must be a mapping");
  EXPECT_EQ(D(config["_sql_skip_details"]["dimensions"]), R"([{"column": "region", "alias": "region", "op": null}])");
  EXPECT_EQ(count_of(printed_, "[ChartSQL] SQL-first skipped: grouped_metrics_exception"), 1u) << printed_;
}

TEST_F(MetricSqlTest, SomeNullValuesDropOnlyTheirRows) {
  auto conn = store::get_connection(false);
  // One null among three values, where the "only null values" case above has nothing but nulls and
  // is refused as a whole.
  conn->execute("CREATE TABLE partly AS SELECT * FROM (VALUES ('a', 1.0), ('b', NULL), ('c', 3.0)) t(k, v)");
  // The connection is given back before the build reads the table.
  store::_safe_close_connection(conn);
  stand_in(SpecialFamily::funnel, "funnel");
  Json config = chart(R"({"chart_family": "funnel", "x_dimension": "k", "measures": [{"column": "v"}]})");
  ASSERT_TRUE(build(config, "partly"));
  // The row for b is gone and the other two come largest value first, 3 and then 1.
  EXPECT_EQ(D(Json(column_values(seen_->df, "k"))), R"(["c", "a"])");
}

TEST_F(MetricSqlTest, GaugesShowOneAggregateAgainstTargetAndMaximum) {
  Json config = chart(R"({"chart_family": "gauge",
      "measures": [{"column": "amount", "aggregation": "avg", "target_value": "120", "max_value": 200}]})",
                      R"({"id": 9})");
  const ChartResult r = build(config, "sales", {.filters = J(R"({"region": "North"})")});
  ASSERT_TRUE(r);
  // The North rows average (10 + 20) / 2 = 15. The target was given as the text "120" and arrives
  // as a number.
  EXPECT_EQ(D(frame::to_records(r->dataframe)), R"([{"metric_value": 15.0, "target_value": 120.0, "max_value": 200.0}])");
  EXPECT_EQ(r->figure.trace(0)["value"], 15.0);
  EXPECT_EQ(r->figure.trace(0)["title"]["text"], "amount");  // no title: the measure's column

  // No rows under the filters: a null average shows as 0; no maximum stays null in the frame.
  Json empty = chart(R"({"chart_family": "gauge", "measures": [{"column": "amount", "aggregation": "avg"}]})",
                     R"({"title": "Average"})");
  const ChartResult zero = build(empty, "sales", {.filters = J(R"({"region": "Nowhere"})")});
  ASSERT_TRUE(zero);
  // A target that was not given stays null like the maximum, whereas the missing average has
  // become 0.
  EXPECT_EQ(D(frame::to_records(zero->dataframe)), R"([{"metric_value": 0.0, "target_value": null, "max_value": null}])");
  EXPECT_EQ(zero->figure.trace(0)["title"]["text"], "Average");

  // A row count needs no column.
  Json count = chart(R"({"chart_family": "gauge", "measures": [{"column": "*"}]})");
  const ChartResult rows = build(count, "sales");
  ASSERT_TRUE(rows);
  // The column "*" without an aggregation counts rows, and sales has six.
  EXPECT_EQ(rows->figure.trace(0)["value"], 6.0);
  EXPECT_EQ(rows->figure.trace(0)["title"]["text"], "*");

  // A failed aggregate prints its own line and records no reason.
  Json failing = chart(R"({"chart_family": "gauge", "measures": [{"column": "amount"}]})", R"({"id": 9})");
  // The filter list holds a number where a mapping is due, so the aggregate fails. The gauge
  // answers with an empty result here instead of passing the error on as a grouped chart does.
  EXPECT_FALSE(build(failing, "sales", {.drill_filters = J(R"([1])")}));
  EXPECT_EQ(printed_, "[ChartSQL] gauge aggregate failed for chart 9: a drill-down filter must be a mapping\n");
  EXPECT_FALSE(failing.contains("_sql_skip_reason"));

  // A target that is no number ends the build.
  Json bad = chart(R"({"chart_family": "gauge", "measures": [{"column": "amount", "target_value": "abc"}]})");
  // A text target is accepted when it can be read as a number, as "120" was above. Otherwise the
  // error reaches the caller.
  EXPECT_THROW(build(bad, "sales"), vx::py::ValueError);
}

TEST_F(MetricSqlTest, SingleTotalsAndDistributionsWithoutADimension) {
  // A row count drawn as one bar labelled "*".
  Json pie = chart(R"({"chart_family": "pie", "measures": [{"column": "*"}]})");
  const ChartResult count = build(pie, "sales", {.filters = J(R"({"segment": "Retail"})")});
  ASSERT_TRUE(count);
  // Four of the six rows are Retail. The family is pie, but a single total is drawn as a bar.
  EXPECT_EQ(D(frame::to_records(count->dataframe)), R"([{"metric_name": "*", "metric_value": 4.0}])");
  EXPECT_EQ(count->figure.trace(0)["type"], "bar");

  // A total that cannot be computed is refused rather than drawn as 0.
  Json funnel = chart(R"({"chart_family": "funnel", "measures": [{"column": "amount"}]})");
  // A single total records the reason of the grouped path, but returns an empty result and does
  // not throw. Its details name no dimensions, since there are none.
  EXPECT_FALSE(build(funnel, "sales", {.drill_filters = J(R"(["x"])")}));
  EXPECT_EQ(funnel["_sql_skip_reason"], "grouped_metrics_exception");
  EXPECT_EQ(D(funnel["_sql_skip_details"]), R"({"family": "funnel", "error": "a drill-down filter must be a mapping"})");

  // An average over no rows is drawn as 0.
  Json avg = chart(R"({"chart_family": "bar", "measures": [{"column": "amount", "aggregation": "avg"}]})");
  const ChartResult zero = build(avg, "sales", {.filters = J(R"({"region": "Nowhere"})")});
  ASSERT_TRUE(zero);
  EXPECT_EQ(D(frame::to_records(zero->dataframe)), R"([{"metric_name": "amount", "metric_value": 0.0}])");

  // Distributions: raw values in ascending order; a row count has no values to show.
  stand_in(SpecialFamily::distribution, "histogram");
  Json box = chart(R"({"chart_family": "box", "measures": [{"column": "qty"}]})");
  ASSERT_TRUE(build(box, "sales", {.filters = J(R"({"segment": "Retail"})")}));
  EXPECT_EQ(seen_->x_col, "x_metric_value");
  // The qty values of the four Retail rows, one entry for each row and no aggregation, read as
  // floating point.
  EXPECT_EQ(D(Json(column_values(seen_->df, "x_metric_value"))), "[1.0, 3.0, 4.0, 6.0]");

  Json counted = chart(R"({"chart_family": "violin", "measures": [{"column": "*"}]})");
  EXPECT_FALSE(build(counted, "sales"));
  EXPECT_EQ(counted["_sql_skip_reason"], "distribution_raw_query_failed");
  // "*" is looked up like an ordinary column name and not found. The wording of the error comes
  // from the scatter query, which supplies the raw values.
  EXPECT_EQ(D(counted["_sql_skip_details"]), R"({"error": "Scatter x column '*' not found"})");

  // No numeric value at all: nothing, silently.
  Json words = chart(R"({"chart_family": "histogram", "measures": [{"column": "region"}]})");
  EXPECT_FALSE(build(words, "sales"));
  EXPECT_FALSE(words.contains("_sql_skip_reason"));
  EXPECT_EQ(printed_, "");
}

}  // namespace
}  // namespace vx::charts

#include "app/foundation/languages.h"

namespace vx::charts {
namespace {

// A bar of several measures lists its text categories in the reader's language order.
TEST_F(MetricSqlTest, MultiMeasureCategoriesFollowTheReadersLanguage) {
  // The names are picked for letters that the two languages place differently: Ç, Ş, and the
  // dotted and dotless I.
  frame::Frame cities = frame::Frame::from_columns({
      {"city", frame::Column::strings({"Şanlıurfa", "İzmir", "Çanakkale", "Muğla", "Cide", "Iğdır", "Sinop"})},
      {"amount", frame::Column::float64({1, 2, 3, 4, 5, 6, 7})},
      {"qty", frame::Column::int64({1, 1, 1, 1, 1, 1, 1})},
  });
  ASSERT_TRUE(store::create_table_from_dataframe(cities, "cities"));
  // The provider is shared by the whole process, so the old one is kept and put back after the
  // loop.
  const auto saved = foundation::session_lang_provider;
  // In Turkish, Ç and Ş are letters of their own after C and S, so Cide comes before Çanakkale and
  // Sinop before Şanlıurfa. In English order they sort as C and S with a mark, so the next letter
  // decides and both pairs swap.
  for (const auto& [lang, expected] :
       {std::pair{"tr", R"(["Cide","Çanakkale","Iğdır","İzmir","Muğla","Sinop","Şanlıurfa"])"},
        std::pair{"en", R"(["Çanakkale","Cide","Iğdır","İzmir","Muğla","Şanlıurfa","Sinop"])"}}) {
    SCOPED_TRACE(lang);
    foundation::session_lang_provider = [lang = std::string(lang)] { return std::optional<std::string>(lang); };
    // The second measure is what makes this a chart of several measures. Its values play no part
    // in the check.
    Json bar = chart(R"({"chart_family": "bar", "x_dimension": "city",
        "measures": [{"column": "amount"}, {"column": "qty", "aggregation": "count"}]})");
    const ChartResult bars = build(bar, "cities");
    ASSERT_TRUE(bars);
    json::DumpOptions compact{.item_separator = ",", .key_separator = ":"};
    compact.ensure_ascii = false;
    EXPECT_EQ(json::dumps(Json(column_values(bars->dataframe, "city")), compact), expected);
  }
  foundation::session_lang_provider = saved;
}

}  // namespace
}  // namespace vx::charts

namespace vx::charts {
namespace {

// Dates a Turkish export wrote as text ("28.11.2023") grouped by the grain the wizard offers:
// a line and a bar go by month, in time order, not in the order of the texts.
TEST_F(MetricSqlTest, LinesAndBarsOverTextDatesGoByTheGrainInTimeOrder) {
  // Sorted as text, "01.01.2024" would come before "15.01.2023" and put 2024 ahead of 2023, so an
  // order taken from the texts shows up in the sums.
  frame::Frame moves = frame::Frame::from_columns({
      {"tarih", frame::Column::strings({"01.02.2024", "15.01.2023", "28.11.2023", "01.01.2024", "20.01.2023", "05.02.2024"})},
      {"tutar", frame::Column::float64({1, 2, 3, 4, 5, 6})},
  });
  ASSERT_TRUE(store::create_table_from_dataframe(moves, "moves"));
  for (const char* family : {"line", "bar"}) {
    SCOPED_TRACE(family);
    Json config = chart((std::string(R"({"chart_family": ")") + family + R"(", "x_dimension": "tarih", "time_grain": "month",
        "measures": [{"column": "tutar", "aggregation": "sum"}]})").c_str());
    const ChartResult r = build(config, "moves");
    ASSERT_TRUE(r);
    const frame::Frame& df = r->dataframe;
    // Six dates fall into four months: January and November 2023, January and February 2024.
    ASSERT_EQ(df.num_rows(), 4u) << D(frame::to_records(df));
    // Collects the numeric cells outside the date column, so the check does not depend on the name
    // the value column is given.
    std::vector<double> sums;
    for (const Json& row : frame::to_records(df))
      for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key() != "tarih" && it.value().is_number()) sums.push_back(it.value().get<double>());
    // In time order: 2 + 5 for January 2023, 3 for November 2023, 4 for January 2024 and 1 + 6 for
    // February 2024.
    EXPECT_EQ(sums, (std::vector<double>{7, 3, 4, 7})) << D(frame::to_records(df));
    // The hover label names the month, as the axis does, not a US-ordered day of it.
    EXPECT_EQ(r->figure.layout()["xaxis"]["hoverformat"], "%b %Y");
  }
  Json daily = chart(R"({"chart_family": "line", "x_dimension": "tarih", "time_grain": "day",
      "measures": [{"column": "tutar", "aggregation": "sum"}]})");
  const ChartResult days = build(daily, "moves");
  ASSERT_TRUE(days);
  // With a day grain the label shows the day as well, before the month and without a leading zero,
  // so the hover format follows the grain.
  EXPECT_EQ(days->figure.layout()["xaxis"]["hoverformat"], "%-d %b %Y");
}

}  // namespace
}  // namespace vx::charts
