// The special chart families drawn from the store through the chart data endpoint: combination
// charts (ranking, each measure's own filters), world maps, heat maps, funnels and distributions.
#include "serving_test_support.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vx::charts {
namespace {

using namespace testing;
using frame::Column;
using frame::Frame;

// Sales by region, country, city and product: two rows per city.
Frame sales_frame() {
  // The order of the places fixes the totals used in the tests: EU holds rows 0 to 5 and 10 to 11,
  // US rows 6 and 7, ASIA rows 8 and 9. Moving, adding or removing a place shifts them. The six
  // country spellings are all distinct, which the choropleth case counts.
  const struct {
    const char* region;
    const char* country;
    const char* city;
  } places[] = {{"EU", "DE", "Berlin"},        {"EU", "Türkiye", "İstanbul"}, {"EU", "TÜRKİYE", "Ankara"},
                {"US", "United States", "New York"}, {"ASIA", "JP", "Tokyo"},  {"EU", "TR", "İzmir"}};
  std::vector<std::string> region, country, city, product;
  std::vector<double> amount, cost;
  int k = 0;
  // Row k gets amount 100 + 10k and cost 10 + k, so New York's Tea row (k = 6) has 160 and 16. By
  // region that gives amounts of EU 1160, US 330, ASIA 370 and costs of EU 116, US 33, ASIA 37.
  for (const auto& p : places) {
    for (const char* prod : {"Tea", "Coffee"}) {
      region.push_back(p.region);
      country.push_back(p.country);
      city.push_back(p.city);
      product.push_back(prod);
      amount.push_back(100.0 + 10 * k);
      cost.push_back(10.0 + k);
      ++k;
    }
  }
  return Frame::from_columns({{"region", Column::strings(region)},
                              {"country", Column::strings(country)},
                              {"city", Column::strings(city)},
                              {"product", Column::strings(product)},
                              {"amount", Column::float64(amount)},
                              {"cost", Column::float64(cost)}});
}

// Keeps one store table for the whole suite and fresh configuration, application and signed-in
// client for each test. Tests go through draw(), which stores a spec as the sole chart and
// requests it.
class ChartFamilies : public ::testing::Test {
 protected:
  // Written once, before the first test. The tests read this table after SetUp has called
  // reset_configuration(), so they depend on that reset leaving the store table in place.
  static void SetUpTestSuite() { put_table(sales_frame(), "sales"); }
  void SetUp() override {
    // Runs before the files below are written, so a chart list or subject mapping left by an
    // earlier test does not carry over.
    reset_configuration();
    // Links the ids used in draw() to the data: subject 1 with etl "e-sales" leads to the store
    // table "sales". Changing an id here means changing it in draw() too.
    put_config_json("subjects.json",
                    {{"subjects", {{{"id", 1}, {"name", "Satış"},
                                    {"etl", {{{"id", "e-sales"}, {"name", "Sales"}, {"duckdb_table", "sales"}}}}}}}});
    put_config_json("users.json", {{"admin", {{"id", 1}, {"role", "admin"}}}});
    app_ = make_main_app();
    admin_ = std::make_unique<web::TestClient>(*app_);
    // The id, name and role repeat the users.json entry above, and the two have to stay in step.
    test_support::sign_in_as(*admin_, 1, "admin", "admin");
  }
  // Replaces the chart list with a single chart of id 1, then asks for it, so a test can draw many
  // specs in a row through the same application. Each call overwrites the chart of the call
  // before.
  Answer draw(const Json& spec) {
    Json chart = {{"id", 1}, {"title", "Chart"}, {"subject_id", 1}, {"etl_id", "e-sales"}, {"metric_spec", spec}};
    put_config_json("charts_config.json", {{"charts", Json::array({chart})}});
    return get(*admin_, "/api/get_chart_data/system_1");
  }
  // Declared before the client because members are destroyed in reverse order: the client, built
  // on *app_, goes first.
  std::unique_ptr<web::App> app_;
  std::unique_ptr<web::TestClient> admin_;
};

// x -> y of one trace.
std::map<std::string, double> points(const Json& trace) {
  // The map sorts by category, so comparing two of them says nothing about drawing order, and a
  // repeated category would keep its last value. Tests that care about order compare the x or y
  // arrays directly. The x entries must be text and the y entries numbers.
  std::map<std::string, double> out;
  for (std::size_t i = 0; i < trace["x"].size(); ++i) out[trace["x"][i].get<std::string>()] = trace["y"][i].get<double>();
  return out;
}

// A broad pass over the families: each spec must give a figure of the right trace type with the
// right number of points. The values themselves are left to the tests further down.
TEST_F(ChartFamilies, EveryFamilyAnswersAFigure) {
  const struct {
    const char* spec;
    const char* trace_type;
    std::size_t points;  // of the first trace's main array
  } cases[] = {
      {R"({"chart_family": "combo", "x_dimension": "region", "measures": [
            {"column": "amount", "aggregation": "sum", "label": "Sales"},
            {"column": "cost", "aggregation": "sum", "label": "Cost", "chart_type": "line", "axis": "secondary"}]})",
       "bar", 3},
      {R"({"chart_family": "map_choropleth", "x_dimension": "country", "measures": [{"column": "amount"}]})",
       "choropleth", 6},
      {R"({"chart_family": "map_scatter", "x_dimension": "city", "measures": [{"column": "amount"}]})", "scattergeo",
       6},
      {R"({"chart_family": "heatmap", "x_dimension": "region", "breakout_dimension": "product",
           "measures": [{"column": "amount"}]})",
       "heatmap", 2},
      {R"({"chart_family": "funnel", "x_dimension": "city", "measures": [{"column": "amount", "aggregation": "sum"}]})",
       "funnel", 6},
      {R"({"chart_family": "histogram", "measures": [{"column": "amount"}]})", "histogram", 12},
  };
  for (const auto& c : cases) {
    const Answer a = draw(json::loads(c.spec));
    // The spec is printed with the failure because the loop has no other label for the case. A
    // fatal failure here also ends the test, so the later cases do not run.
    ASSERT_EQ(a.status, 200) << c.spec << a.body.dump() << ::testing::PrintToString(a.lines);
    ASSERT_TRUE(a.body.contains("data") && !a.body["data"].empty()) << c.spec << a.body.dump();
    const Json& t = a.body["data"][0];
    EXPECT_EQ(t["type"], c.trace_type) << c.spec;
    // The array that holds one entry per point differs by trace type. The combo's bar and the
    // histogram fall through to "x": three regions for the first, the twelve unaggregated rows for
    // the second.
    const char* key = t["type"] == "choropleth" ? "locations" : t["type"] == "scattergeo" ? "lat"
                      : t["type"] == "heatmap"   ? "z"
                      : t["type"] == "funnel"    ? "y"
                                                 : "x";
    // For the heat map this counts the rows of the z matrix, which is 2 for Tea and Coffee, not
    // the 3 regions. The funnel's y has one stage for each of the six cities.
    EXPECT_EQ(t[key].size(), c.points) << c.spec << t.dump();
    // A map's colour bar names the measure's column, not the builder's alias.
    if (t["type"] == "choropleth") EXPECT_EQ(t["colorbar"]["title"]["text"], "amount") << t["colorbar"].dump();
    // A scattergeo trace carries its colour bar under "marker", while a choropleth has it on the
    // trace itself, hence the two separate paths.
    if (t["type"] == "scattergeo") EXPECT_EQ(t["marker"]["colorbar"]["title"]["text"], "amount");
  }
}

// Follows one combo through label clean-up, drawing style, axis choice and category order, then
// through ranking by a measure other than the first.
TEST_F(ChartFamilies, CombinationChartFromTheStore) {
  // The input is untidy on purpose of the checks: two measures share the label "Sales", the third
  // is labelled like the x column and has no column to count, and " Line " and "Secondary" carry
  // stray blanks and capitals.
  const Answer a = draw(json::loads(R"({"chart_family": "combo", "x_dimension": "region", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales"},
      {"column": "cost", "aggregation": "sum", "label": "Sales", "chart_type": " Line ", "axis": "Secondary"},
      {"aggregation": "count", "label": "region", "chart_type": "area"}]})"));
  ASSERT_EQ(a.status, 200) << a.body.dump();
  const Json& data = a.body["data"];
  ASSERT_EQ(data.size(), 3u) << a.body.dump();
  // Duplicate labels are told apart; a label equal to the category column gets "_value".
  EXPECT_EQ(data[0]["name"], "Sales");
  // The suffix goes to the later measure, so the first one keeps the label it was given.
  EXPECT_EQ(data[1]["name"], "Sales (2)");
  EXPECT_EQ(data[2]["name"], "region_value");
  // Shows that " Line " was read as a line despite its blanks and capital; the next check does the
  // same for "Secondary" and the second axis.
  EXPECT_EQ(data[1]["mode"], "lines+markers");
  EXPECT_EQ(data[1]["yaxis"], "y2");
  EXPECT_EQ(data[2]["fill"], "tozeroy");
  // The axis title uses the name after duplicates were told apart, so it matches the trace name in
  // the legend.
  EXPECT_EQ(a.body["layout"]["yaxis2"]["title"]["text"], "Sales (2)") << "titled by its measure";
  // Categories ascending; sums per region.
  EXPECT_EQ(points(data[0]), (std::map<std::string, double>{{"ASIA", 190 + 180}, {"EU", 100 + 110 + 120 + 130 + 140 + 150 + 200 + 210}, {"US", 160 + 170}}));
  // A count without a column counts rows. EU has four cities with two products each, hence 8; the
  // other two regions have one city each, hence 2.
  EXPECT_EQ(points(data[2]), (std::map<std::string, double>{{"ASIA", 2}, {"EU", 8}, {"US", 2}}));
  // points() loses the order, so the ascending order of the categories is checked on the raw
  // array.
  EXPECT_EQ(data[0]["x"][0], "ASIA");

  // The second measure ranks: the two regions with the smallest cost, smallest first.
  const Answer ranked = draw(json::loads(R"({"chart_family": "combo", "x_dimension": "region", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales"},
      {"column": "cost", "aggregation": "sum", "label": "Cost", "top_n": "2", "sort_direction": "ASC"}]})"));
  ASSERT_EQ(ranked.status, 200) << ranked.body.dump();
  // Costs are US 33, ASIA 37 and EU 116, so the ascending top 2 keeps US then ASIA and drops EU.
  // The spec gives top_n as the text "2" and the direction in capitals, and both are still
  // understood.
  EXPECT_EQ(ranked.body["data"][1]["x"], Json({"US", "ASIA"})) << ranked.body.dump();
  EXPECT_EQ(ranked.body["data"][1]["y"], Json({33.0, 37.0}));
  EXPECT_EQ(ranked.body["data"][0]["y"], Json({330.0, 370.0})) << "the other measure follows the ranked categories";
  // The first measure stays the chart's y column even though the second one did the ranking.
  EXPECT_EQ(ranked.body["y_column"], "Sales");
}

TEST_F(ChartFamilies, AMeasuresOwnFiltersNarrowOnlyThatMeasure) {
  // FILTER is a marker, not JSON: the text can be parsed only after spec_with() has replaced it.
  const char* base = R"({"chart_family": "combo", "x_dimension": "region", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales"},
      {"column": "cost", "aggregation": "sum", "label": "Cost" FILTER}]})";
  const auto spec_with = [&](const std::string& filter) {
    std::string s = base;
    // The 7 is the length of the marker with its leading blank. A filter text therefore starts
    // with its own comma, and an empty one leaves a valid measure without filters.
    s.replace(s.find(" FILTER"), 7, filter);
    return json::loads(s);
  };
  // The unfiltered chart is the baseline that the categories and the first measure of each case
  // are compared with.
  const Answer plain = draw(spec_with(""));
  ASSERT_EQ(plain.status, 200) << plain.body.dump();
  const struct {
    const char* name;
    const char* filter;
    // Expected cost per region. A region whose rows are all filtered out is listed with 0, not
    // omitted. For "cost > 15", EU drops Berlin, İstanbul and Ankara (10 to 15, with 15 itself
    // excluded) and keeps İzmir's 20 + 21 = 41.
    std::map<std::string, double> cost;
  } cases[] = {
      {"region = EU", R"(, "filters": [{"column": "region", "operator": "=", "value": "EU"}])",
       {{"ASIA", 0}, {"EU", 10 + 11 + 12 + 13 + 14 + 15 + 20 + 21}, {"US", 0}}},
      {"region in EU, US", R"(, "filters": [{"column": "region", "operator": "in", "values": ["EU", "US"]}])",
       {{"ASIA", 0}, {"EU", 116}, {"US", 16 + 17}}},
      {"cost > 15", R"(, "filters": [{"column": "cost", "operator": ">", "value": 15}])",
       {{"ASIA", 18 + 19}, {"EU", 20 + 21}, {"US", 16 + 17}}},
      {"matches nothing", R"(, "filters": [{"column": "region", "operator": "=", "value": "Mars"}])",
       {{"ASIA", 0}, {"EU", 0}, {"US", 0}}},
  };
  for (const auto& c : cases) {
    const Answer a = draw(spec_with(c.filter));
    ASSERT_EQ(a.status, 200) << c.name << a.body.dump();
    // Compares the arrays as they are, so a change in category order fails as well as a lost
    // category. If the filter applied to the whole query, "region = EU" would leave one category
    // here.
    EXPECT_EQ(a.body["data"][0]["x"], plain.body["data"][0]["x"]) << c.name << ": the categories stay";
    EXPECT_EQ(a.body["data"][0]["y"], plain.body["data"][0]["y"]) << c.name << ": the other measure stays";
    EXPECT_EQ(points(a.body["data"][1]), c.cost) << c.name;
  }
}

// Covers charts with several measures outside the combo family: side by side along a dimension,
// ranked, and as plain totals without a dimension.
TEST_F(ChartFamilies, SeveralMeasuresAlongADimensionAndAsTotals) {
  const Answer bars = draw(json::loads(R"({"chart_family": "bar", "x_dimension": "region", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales",
       "filters": [{"column": "region", "operator": "=", "value": "EU"}]},
      {"column": "cost", "aggregation": "sum", "label": "Cost"},
      {"column": "*", "aggregation": "sum", "label": "Rows"}]})"));
  ASSERT_EQ(bars.status, 200) << bars.body.dump();
  const Json& data = bars.body["data"];
  ASSERT_EQ(data.size(), 3u) << bars.body.dump();
  EXPECT_EQ(data[0]["name"], "Sales");
  // The first measure's own filter narrows that measure alone: every region stays, Cost and
  // Rows are over every row.
  EXPECT_EQ(points(data[0]), (std::map<std::string, double>{{"ASIA", 0}, {"EU", 1160}, {"US", 0}}));
  EXPECT_EQ(points(data[1]), (std::map<std::string, double>{{"ASIA", 37}, {"EU", 116}, {"US", 33}}));
  // A sum over "*" has no column to add up and gives the number of rows, the same 2, 8 and 2 as a
  // count.
  EXPECT_EQ(points(data[2]), (std::map<std::string, double>{{"ASIA", 2}, {"EU", 8}, {"US", 2}}));
  EXPECT_EQ(bars.body["y_column"], "Sales");

  // Ranked by the first measure with a top N (bars only): the two largest, largest first.
  const Answer ranked = draw(json::loads(R"({"chart_family": "bar", "x_dimension": "region", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales"},
      {"column": "cost", "aggregation": "sum", "label": "Cost", "top_n": 2}]})"));
  ASSERT_EQ(ranked.status, 200) << ranked.body.dump();
  // Cost carries the top_n, so it ranks although it comes second. With no direction given the
  // largest come first: EU 116, ASIA 37, and US with 33 falls out. Sales then follows that order.
  EXPECT_EQ(ranked.body["data"][1]["y"], Json({116.0, 37.0})) << ranked.body.dump();
  EXPECT_EQ(ranked.body["data"][0]["y"], Json({1160.0, 370.0}));

  // Without a dimension: one bar per measure, or one row of totals for a pie.
  const Answer totals = draw(json::loads(R"({"chart_family": "bar", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales",
       "filters": [{"column": "region", "operator": "=", "value": "US"}]},
      {"column": "*", "aggregation": "sum", "label": "Sales"}]})"));
  ASSERT_EQ(totals.status, 200) << totals.body.dump();
  // Both totals sit in one trace with the measure names as categories, so equal labels must be
  // told apart or one bar would replace the other. The US filter gives 160 + 170 = 330 and leaves
  // the row count at 12.
  EXPECT_EQ(points(totals.body["data"][0]), (std::map<std::string, double>{{"Sales", 330}, {"Sales (2)", 12}}));
  const Answer pie = draw(json::loads(R"({"chart_family": "pie", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales"}, {"column": "cost", "aggregation": "max"}]})"));
  ASSERT_EQ(pie.status, 200) << pie.body.dump();
  EXPECT_EQ(pie.body["data"][0]["labels"], Json({"Sales", "Measure 2"})) << "the stored form names unlabelled measures";
  // The twelve amounts from 100 to 210 add up to 1860, and the highest cost is 21, from the last
  // row.
  EXPECT_EQ(pie.body["data"][0]["values"], Json({1860.0, 21.0}));
  EXPECT_EQ(pie.body["y_column"], "Sales");

  const Answer line = draw(json::loads(R"({"chart_family": "line", "measures": [{"column": "amount"}, {"column": "cost"}]})"));
  // A line needs something to run along, so two measures without a dimension skip the SQL path.
  // The blank after the reason ends the match, so a longer reason with the same beginning would
  // not count.
  EXPECT_EQ(line.lines_with("[ChartSQL] SQL-first skipped: multi_measure_missing_dimension ").size(), 1u)
      << ::testing::PrintToString(line.lines);
}

// The label dimension decides the shape: with it both metrics are aggregated per label, without it
// the rows are plotted as they are.
TEST_F(ChartFamilies, ScatterAndBubbleCharts) {
  const Answer compare = draw(json::loads(R"({"chart_family": "scatter", "x_metric": "cost", "x_aggregation": "sum",
      "label_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})"));
  ASSERT_EQ(compare.status, 200) << compare.body.dump();
  // Ascending by summed cost the regions are US 33, ASIA 37 and EU 116; the y values below follow
  // in that order.
  EXPECT_EQ(compare.body["data"][0]["x"], Json({33.0, 37.0, 116.0})) << "one point per region, by x";
  EXPECT_EQ(compare.body["data"][0]["y"], Json({330.0, 370.0, 1160.0}));
  EXPECT_EQ(compare.body["y_column"], "metric_value");

  const Answer raw = draw(json::loads(R"({"chart_family": "scatter", "x_metric": "cost",
      "measures": [{"column": "amount", "aggregation": "sum"}]})"));
  ASSERT_EQ(raw.status, 200) << raw.body.dump();
  // The spec still asks for a sum, but with no label dimension there is nothing to group by, and
  // all twelve rows come through.
  EXPECT_EQ(raw.body["data"][0]["x"].size(), 12u) << "one point per row";

  const Answer bubble = draw(json::loads(R"({"chart_family": "bubble", "x_metric": "cost", "x_aggregation": "sum",
      "label_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})"));
  ASSERT_EQ(bubble.status, 200) << bubble.body.dump();
  ASSERT_EQ(bubble.body["data"].size(), 3u) << "one bubble per region";
  // Each region is a trace of its own with a single point. Collecting them in a map keyed by x
  // makes the check independent of the order of the traces.
  std::map<double, double> xy;
  for (const Json& t : bubble.body["data"]) xy[t["x"][0].get<double>()] = t["y"][0].get<double>();
  EXPECT_EQ(xy, (std::map<double, double>{{33, 330}, {37, 370}, {116, 1160}})) << "x is the x metric, y the measure";

  // Both specs filter on a region that does not exist. They differ in the label dimension, which
  // selects the aggregated or the raw path and with it the logged reason.
  const struct {
    const char* spec;
    const char* reason;
  } empty[] = {
      {R"({"chart_family": "scatter", "x_metric": "cost", "label_dimension": "region", "measures": [
          {"column": "amount", "filters": [{"column": "region", "operator": "=", "value": "Mars"}]}]})",
       "empty_scatter_metric_compare"},
      {R"({"chart_family": "scatter", "x_metric": "cost", "measures": [
          {"column": "amount", "filters": [{"column": "region", "operator": "=", "value": "Mars"}]}]})",
       "empty_scatter_raw_points"},
  };
  for (const auto& c : empty) {
    const Answer a = draw(json::loads(c.spec));
    EXPECT_EQ(a.lines_with("[ChartSQL] SQL-first skipped: " + std::string(c.reason) + " ").size(), 1u)
        << c.spec << ::testing::PrintToString(a.lines);
  }
}

// A category the store holds as null stays null; only the measures' gaps become 0.
TEST_F(ChartFamilies, NullCategoryStaysNull) {
  // Stored under a name of its own, since "sales" is shared by the whole suite and must keep its
  // rows.
  put_table(Frame::from_columns({{"region", Column::object({Json("EU"), Json(), Json("US")})},
                                 {"amount", Column::float64({5, 7, 9})},
                                 {"cost", Column::float64({1, 2, 3})}}),
            "sales_gaps");
  // Points the same etl id at the table with the gap, so draw() works unchanged. The next test's
  // SetUp writes the usual mapping back.
  put_config_json("subjects.json",
                  {{"subjects", {{{"id", 1}, {"name", "Satış"},
                                  {"etl", {{{"id", "e-sales"}, {"name", "Sales"}, {"duckdb_table", "sales_gaps"}}}}}}}});
  const Answer a = draw(json::loads(R"({"chart_family": "combo", "x_dimension": "region", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales"},
      {"column": "cost", "aggregation": "sum", "label": "Cost",
       "filters": [{"column": "region", "operator": "=", "value": "EU"}]}]})"));
  ASSERT_EQ(a.status, 200) << a.body.dump();
  const Json& x = a.body["data"][0]["x"];
  ASSERT_EQ(x.size(), 3u) << a.body.dump();
  // Kept as a category of its own (drawn as the text form of a missing value), not turned into 0.
  EXPECT_EQ(std::count(x.begin(), x.end(), Json("0")), 0) << x.dump();
  // The text "0" and the number 0 are different JSON values, so ruling out a filled-in category
  // takes both checks.
  EXPECT_EQ(std::count(x.begin(), x.end(), Json(0)), 0) << x.dump();
  // The stored order is EU 5, null 7, US 9. Sorting moves the null category behind the named ones,
  // which gives 5, 9, 7.
  EXPECT_EQ(a.body["data"][0]["y"], Json({5.0, 9.0, 7.0})) << "EU, US, then the null category last";
  const Json& cost = a.body["data"][1]["y"];
  // The filter on EU leaves cost without a row for US and for the null category. Those gaps become
  // 0, while EU keeps its 1.
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(cost[i], x[i] == "EU" ? 1.0 : 0.0) << "cost for " << x[i].dump();
}

// Unusable combination specs draw nothing and say why; none fails the request with an error text.
TEST_F(ChartFamilies, UnusableCombinationSpecsSayWhy) {
  // The first two cases lack something a combo cannot do without: a usable measure object, or a
  // dimension. The last two have a valid column and dimension with nonsense in the optional keys,
  // such as a top_n of 1e300, and must still draw.
  const struct {
    const char* spec;
    const char* reason;  // "" when the chart still draws
  } cases[] = {
      {R"({"chart_family": "combo", "x_dimension": "region", "measures": ["x", 1, null]})", "missing_measures"},
      {R"({"chart_family": "combo", "measures": [{"column": "amount"}]})", "combo_missing_dimension"},
      {R"({"chart_family": "combo", "x_dimension": "region", "measures": [{"column": "amount", "top_n": 1e300}]})", ""},
      {R"({"chart_family": "combo", "x_dimension": "region", "measures": [{"column": "amount", "top_n": [1],
          "sort_direction": {"a": 1}, "axis": [], "chart_type": 5, "filters": "x", "label": null}]})", ""},
  };
  for (const auto& c : cases) {
    const Answer a = draw(json::loads(c.spec));
    // An empty reason marks a spec that still draws; it has no log line to look for, so the loop
    // moves on.
    if (*c.reason == 0) {
      EXPECT_EQ(a.status, 200) << c.spec << a.body.dump();
      continue;
    }
    // The user sees one general message, that the chart could not be drawn. The specific reason
    // appears in the log line checked next.
    EXPECT_EQ(a.body["error"], "Grafik çizilemedi.") << c.spec << a.body.dump();
    const auto skipped = a.lines_with("[ChartSQL] SQL-first skipped: " + std::string(c.reason) + " ");
    EXPECT_EQ(skipped.size(), 1u) << c.spec << ::testing::PrintToString(a.lines);
  }
}

}  // namespace
}  // namespace vx::charts
