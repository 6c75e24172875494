// The chart data endpoint through the whole application: who may ask, references, every chart
// family the store path draws (as stored, under dashboard filters, under a drill filter with a
// drill step), the subject rights and chart ownership, the error answers with their timing
// lines, the point budget on a real answer, the health-check fixture charts, forecast requests
// and how the query is read.
#include "data/subjects/fixture_dataset.h"
#include "charts/serving/chart_data.h"
#include "data/semantic/bundle_store.h"
#include "data/store/store.h"
#include "platform/frame/records.h"
#include "platform/py/str.h"
#include "serving_test_support.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>

namespace vx::charts {
namespace {

using namespace testing;
using frame::Column;
using frame::Frame;

Json J(const char* text) { return json::loads(text); }
// The answers' keys are sorted: compare without key order.
std::string S(const Json& v) {
  json::DumpOptions sorted;
  sorted.sort_keys = true;
  return json::dumps(v, sorted);
}

// Datetime columns are filled with nanoseconds since 1970, so a day is 86400 seconds times 10^9.
constexpr std::int64_t kNsPerDay = 86400LL * 1000000000LL;
std::int64_t day_ns(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  // The epoch of sys_days counts whole days, so one multiplication reaches nanoseconds.
  return sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count() * kNsPerDay;
}

// Four regions over two segments and four months.
Frame sales_frame() {
  return Frame::from_columns({
      {"region", Column::strings({"North", "North", "South", "South", "East", "West"})},
      {"segment", Column::strings({"Retail", "Corporate", "Retail", "Retail", "Corporate", "Retail"})},
      {"order_date", Column::datetime({day_ns(2024, 1, 15), day_ns(2024, 2, 10), day_ns(2024, 1, 20),
                                       day_ns(2024, 3, 5), day_ns(2024, 3, 15), day_ns(2023, 12, 31)})},
      {"amount", Column::float64({10, 20, 5, 7, 3, 1})},
      {"qty", Column::int64({1, 2, 3, 4, 5, 6})},
  });
}

// Six series of 5000 days each.
Frame series_frame() {
  std::vector<std::string> names;
  std::vector<std::int64_t> days;
  std::vector<double> values;
  // All six series share the same 5000 days and the same values d % 17, so a day's sum over the
  // series is 6 * (d % 17). The 30000 rows are far above the point budget.
  for (int s = 0; s < 6; ++s) {
    for (int d = 0; d < 5000; ++d) {
      names.push_back("s" + std::to_string(s));
      days.push_back(day_ns(2000, 1, 1) + d * kNsPerDay);
      values.push_back(d % 17);
    }
  }
  return Frame::from_columns({{"series", Column::strings(names)},
                              {"day", Column::datetime(days)},
                              {"value", Column::float64(values)}});
}

// 120 days from Monday 2024-01-01 in weekly rounds: city A on each week's first and fourth days
// (gaps of 3 and 4 days), city B on the other five.
Frame city_days_frame() {
  std::vector<std::string> cities;
  std::vector<std::int64_t> days;
  std::vector<double> amounts;
  // Day 0 is a Monday, so d % 7 of 0 and 3 are Mondays and Thursdays. Together the cities cover
  // every day without a gap, while city A alone leaves a history too thin for a daily forecast.
  for (int d = 0; d < 120; ++d) {
    cities.push_back(d % 7 == 0 || d % 7 == 3 ? "A" : "B");
    days.push_back(day_ns(2024, 1, 1) + d * kNsPerDay);
    amounts.push_back(100.25 + d % 7);
  }
  return Frame::from_columns(
      {{"city", Column::strings(cities)}, {"day", Column::datetime(days)}, {"amount", Column::float64(amounts)}});
}

// Builds one stored chart. The extra members are read first and the arguments written over them:
// id and subject_id in any case, etl_id and metric_spec when not null. A null pointer therefore
// leaves the member out or keeps the one from extra, which is how a metric_spec of plain text gets
// in. An empty title given in extra stays empty.
Json chart(int id, Json subject_id, const char* etl_id, const char* spec, const char* extra = "{}") {
  Json c = J(extra);
  c["id"] = id;
  c["subject_id"] = std::move(subject_id);
  if (etl_id) c["etl_id"] = etl_id;
  if (spec) c["metric_spec"] = J(spec);
  if (!c.contains("title")) c["title"] = "Chart " + std::to_string(id);
  return c;
}

// The number of points of a trace: its longest x, y, labels or values list.
std::size_t points(const Json& trace) {
  std::size_t n = 0;
  for (const char* k : {"x", "y", "labels", "values"})
    if (trace.contains(k) && trace[k].is_array()) n = std::max(n, trace[k].size());
  return n;
}

// Runs each test against a whole application. The tables are stored once for the suite and only
// read by the tests. The configuration files, the application and the admin's client are made anew
// for every test.
class ChartData : public ::testing::Test {
 protected:
  // The series table has 30000 rows, so it is stored once and not before every test. A test that
  // changes a table must use one of its own, as live_sales below.
  static void SetUpTestSuite() {
    put_table(sales_frame(), "sales");
    put_table(series_frame(), "series");
    put_table(city_days_frame(), "city_days");
  }
  void SetUp() override {
    reset_configuration();
    // Datasets come in awkward forms on purpose: a table name with spaces around it that still has
    // to find "sales", a blank table name, and a dataset whose id is a number. Subject 2 is
    // disabled, and its charts are nevertheless answered to those who may see it.
    put_config_json("subjects.json",
                    {{"subjects",
                      {{{"id", 1},
                        {"name", "Satış"},
                        {"etl", {{{"id", "e-sales"}, {"name", "Orders"}, {"duckdb_table", " sales "}},
                                 {{"id", "e-blank"}, {"name", "Blank"}, {"duckdb_table", "  "}},
                                 {{"id", 12}, {"name", "Numbered"}, {"duckdb_table", "sales"}}}}},
                       {{"id", 2}, {"name", "Finans"}, {"enabled", false},
                        {"etl", {{{"id", "e-ledger"}, {"name", "Ledger"}, {"duckdb_table", "sales"}}}}},
                       {{"id", 3}, {"name", "Seri"}, {"etl", {{{"id", "e-series"}, {"name", "Days"}, {"duckdb_table", "series"}},
                                                                     {{"id", "e-cities"}, {"name", "Cities"}, {"duckdb_table", "city_days"}}}}}}}});
    // One user's allowed subject is the number 1 and the other's the text "2". Both forms must
    // match the subject ids, which are numbers.
    put_config_json("users.json", {{"admin", {{"id", 1}, {"role", "admin"}}},
                                   {"ayse", {{"id", 2}, {"role", "user"}, {"allowed_subjects", {1}}}},
                                   {"can", {{"id", 3}, {"role", "user"}, {"allowed_subjects", {"2"}}}}});
    // The application is made after the files are written and the client after the application,
    // which it refers to.
    app_ = make_main_app();
    admin_ = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*admin_, 1, "admin", "admin");
  }
  void charts(std::initializer_list<Json> system, std::initializer_list<Json> user = {}) {
    Json s = Json::array(), u = Json::array();
    for (const Json& c : system) s.push_back(c);
    for (const Json& c : user) u.push_back(c);
    put_charts(s, u);
  }
  // Both files are replaced as a whole, so a second call in a test removes the charts of the
  // first, and leaving out the user's charts empties that file.
  void put_charts(const Json& system, const Json& user = Json::array()) {
    put_config_json("charts_config.json", {{"charts", system}});
    put_config_json("user_charts.json", {{"user_charts", user}});
  }
  std::unique_ptr<web::App> app_;
  // Declared after app_ and so destroyed before it: the client holds a reference to the
  // application.
  std::unique_ptr<web::TestClient> admin_;
};

// Checks the order of the refusals: signing in comes before the reference is even read, then the
// reference's form, then the lookup.
TEST_F(ChartData, SignInAndReferences) {
  charts({chart(7, 1, "e-sales", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})")});
  web::TestClient nobody(*app_);
  // "nonsense" gets 401 and not 400, so someone not signed in cannot tell a well-formed reference
  // from a bad one.
  for (const char* url : {"/api/get_chart_data/system_7", "/api/get_chart_data/nonsense", "/api/subjects", "/api/etls",
                          "/api/all_charts"}) {
    const Answer a = get(nobody, url);
    EXPECT_EQ(a.status, 401) << url;
    EXPECT_EQ(a.body, (Json{{"error", "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."}})) << url;
    EXPECT_TRUE(a.lines_with("[ChartPerfBreakdown]").empty()) << url;
  }
  // The part after the underscore is read as an integer, so "007" and "+7" mean chart 7, while
  // "7.0", "x7" and nothing at all are malformed. The part before it is not checked for form:
  // "report_7" and "System_7" are simply not found, as the prefix is matched with its case.
  struct Case {
    const char* ref;
    int status;
    const char* error;  // "" for the chart's answer
  } cases[] = {
      {"system_7", 200, ""},
      {"system_007", 200, ""},
      {"system_+7", 200, ""},
      {"system7", 400, "Geçersiz grafik kimliği"},
      {"system_x7", 400, "Geçersiz grafik kimliği"},
      {"system_7.0", 400, "Geçersiz grafik kimliği"},
      {"system_", 400, "Geçersiz grafik kimliği"},
      {"user_7", 404, "Grafik bulunamadı"},
      {"report_7", 404, "Grafik bulunamadı"},
      {"System_7", 404, "Grafik bulunamadı"},
      {"system_8", 404, "Grafik bulunamadı"},
  };
  for (const Case& c : cases) {
    const Answer a = get(*admin_, std::string("/api/get_chart_data/") + c.ref);
    EXPECT_EQ(a.status, c.status) << c.ref;
    if (*c.error) {
      EXPECT_EQ(a.body, (Json{{"error", c.error}})) << c.ref;
    }
    // A malformed reference is refused before any lookup: no timing line.
    EXPECT_EQ(a.lines_with("[ChartPerfBreakdown]").size(), c.status == 400 ? 0u : 1u) << c.ref;
  }
  // An English session reads the refusals in English, with a forecast asked for or not.
  admin_->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  const std::pair<const char*, const char*> english[] = {
      {"system7", "Invalid chart id"},
      {"user_7", "Chart not found"},
      {"system_8?forecast=1", "Chart not found"},
  };
  for (const auto& [ref, error] : english)
    EXPECT_EQ(get(*admin_, std::string("/api/get_chart_data/") + ref).body, (Json{{"error", error}})) << ref;
  admin_->session_transaction([](web::Session& s) { s.erase("lang"); });
}

// Each family three ways: as stored; filtered to two regions; a drill filter on the Retail
// segment with a drill step into the first letter of the region (for the date chart: its year).
TEST_F(ChartData, EveryFamilyWithFiltersAndADrillStep) {
  // One row per chart family. The three point counts follow from sales_frame: four regions as
  // stored, two under the filter on North and South, and three for the Retail rows, whose regions
  // begin with N, S and W.
  struct Family {
    const char* name;
    const char* spec;
    const char* trace;                      // the first trace's type
    std::array<std::size_t, 3> points;      // over all traces: as stored, filtered, drilled
    const char* drill_col;
    const char* drill_op;
    const char* drilled_x;                  // the x column answered with the drill step
  };
  const Family families[] = {
      {"bar", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})", "bar",
       {4, 2, 3}, "region", "first_letter", "drill_region_first_letter"},
      {"line", R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time", "time_grain": "month",
          "measures": [{"column": "amount"}]})", "scatter", {4, 3, 2}, "order_date", "year", "drill_order_date_year"},
      {"area", R"({"chart_family": "area", "x_dimension": "region", "measures": [{"column": "amount"}]})", "scatter",
       {4, 2, 3}, "region", "first_letter", "drill_region_first_letter"},
      {"pie", R"({"chart_family": "pie", "x_dimension": "region", "measures": [{"column": "amount"}]})", "pie",
       {4, 2, 3}, "region", "first_letter", "drill_region_first_letter"},
      {"scatter without an x metric", R"({"chart_family": "scatter", "x_dimension": "region", "x_role": "category",
          "measures": [{"column": "amount"}]})", "scatter", {4, 2, 3}, "region", "first_letter", "drill_region_first_letter"},
      {"bubble", R"({"chart_family": "bubble", "x_dimension": "region", "x_role": "category",
          "measures": [{"column": "amount"}]})", "scatter", {4, 2, 3}, "region", "first_letter", "drill_region_first_letter"},
      {"treemap", R"({"chart_family": "treemap", "x_dimension": "region", "measures": [{"column": "amount"}]})",
       "treemap", {4, 2, 3}, "region", "first_letter", "drill_region_first_letter"},
      {"sunburst", R"({"chart_family": "sunburst", "x_dimension": "region", "measures": [{"column": "amount"}]})",
       "sunburst", {4, 2, 3}, "region", "first_letter", "drill_region_first_letter"},
      {"waterfall", R"({"chart_family": "waterfall", "x_dimension": "region", "measures": [{"column": "amount"}]})",
       "waterfall", {4, 2, 3}, "region", "first_letter", "drill_region_first_letter"},
  };
  Json stored = Json::array();
  int id = 100;
  // Ids run from 100 in table order. The loop below starts again at 100 and relies on that order,
  // and after either loop id stands at the gauge's, 109.
  for (const Family& f : families) stored.push_back(chart(id++, 1, "e-sales", f.spec));
  stored.push_back(chart(id, 1, "e-sales", R"({"chart_family": "gauge", "measures": [{"column": "amount", "aggregation": "sum"}]})"));
  put_charts(stored);

  const std::string filtered = "?current_filters=" + q(R"({"region": ["North", "South"]})");
  // The filter is on segment and the step on another column, so the test sees that both are
  // applied and neither replaces the other.
  auto drilled = [](const char* col, const char* op) {
    return "?drill_filters=" + q(R"([{"col": "segment", "val": "Retail"}])") + "&next_col=" + col + "&next_op=" + op;
  };
  id = 100;
  for (const Family& f : families) {
    const std::string url = "/api/get_chart_data/system_" + std::to_string(id++);
    const std::string ways[] = {url, url + filtered, url + drilled(f.drill_col, f.drill_op)};
    for (std::size_t w = 0; w < 3; ++w) {
      SCOPED_TRACE(std::string(f.name) + " " + ways[w]);
      const Answer a = get(*admin_, ways[w]);
      ASSERT_EQ(a.status, 200) << a.body.dump() << "\n" << ::testing::PrintToString(a.lines);
      std::vector<std::string> keys;
      // The interaction member depends on the chart and is left out of the comparison. The
      // remaining keys must match exactly, so a new member of the answer has to be added here.
      for (auto it = a.body.begin(); it != a.body.end(); ++it)
        if (it.key() != "interaction") keys.push_back(it.key());
      EXPECT_EQ(keys, (std::vector<std::string>{"data", "etl_id", "forecast", "layout", "performance", "x_column",
                                                "y_column"}));
      if (a.body.contains("interaction")) {  // the column a click names: the drill step's when there is one
        EXPECT_EQ(a.body["interaction"]["column"], w == 2 ? Json(f.drill_col) : a.body["interaction"]["column"]);
      }
      EXPECT_EQ(a.body["etl_id"], "e-sales");
      ASSERT_FALSE(a.body["data"].empty());
      EXPECT_EQ(a.body["data"][0]["type"], f.trace);
      std::size_t total = 0;  // bubbles are drawn one trace per category
      for (const Json& trace : a.body["data"]) total += points(trace);
      EXPECT_EQ(total, f.points[w]);
      if (w == 2) {
        EXPECT_EQ(a.body["x_column"], f.drilled_x);
      }
      EXPECT_EQ(a.body["performance"]["sampling_applied"], false);
      EXPECT_EQ(a.body["forecast"]["reason"], "disabled");
      // This line proves that the chart was drawn by the query path and that the path ran once for
      // the request.
      EXPECT_EQ(a.lines_with("[ChartSQL] metric-spec SQL path used for chart system_").size(), 1u);
      EXPECT_TRUE(a.lines_with("[ChartMeta] Ignored incompatible runtime hierarchy").empty());
    }
  }
  // A gauge has no dimension to drill into: the step is dropped, the drill filter still applies.
  const std::string gauge = "/api/get_chart_data/system_" + std::to_string(id);
  // The sums of amount: all rows 46, North and South 30 + 12 = 42, and Retail 10 + 5 + 7 + 1 = 23.
  // The last shows that the drill filter works even though the step is dropped.
  const double totals[] = {46, 42, 23};
  const std::string ways[] = {gauge, gauge + filtered, gauge + drilled("region", "first_letter")};
  for (std::size_t w = 0; w < 3; ++w) {
    const Answer a = get(*admin_, ways[w]);
    ASSERT_EQ(a.status, 200) << ways[w];
    EXPECT_EQ(a.body["data"][0]["type"], "indicator");
    EXPECT_EQ(a.body["data"][0]["value"], totals[w]) << ways[w];
    EXPECT_EQ(a.body["x_column"], "");
    // A gauge has no x column, which is why it is not eligible for a forecast, in addition to none
    // being asked for.
    EXPECT_EQ(S(a.body["forecast"]), S(J(R"({"valid": false, "reason": "disabled", "eligible": false,
        "elig_reason": "x_column_not_found"})")));
  }
  // A dropped step is not an error for the reader, so the log line is where it can be noticed. It
  // names the chart and the refused column and operation.
  const Answer dropped = get(*admin_, ways[2]);
  EXPECT_EQ(dropped.lines_with("[ChartMeta] Ignored incompatible runtime hierarchy. chart_id=" + std::to_string(id) +
                               ", next_col=region, next_op=first_letter").size(), 1u);
}

// Charts of subjects the user may not see, and other users' charts, are answered like unknown
// charts; the fixture subject is open to everyone signed in.
// What one answer read is read again by the next: a changed table, semantic model or chart
// shows in the very next answer.
TEST_F(ChartData, TheNextAnswerFollowsTheTableTheModelAndTheChart) {
  // The test rewrites a table several times, so it works on its own subject and table and leaves
  // the suite's shared ones alone.
  put_config_json("subjects.json", {{"subjects", {{{"id", 1}, {"name", "Satış"},
                                                   {"etl", {{{"id", "e-live"}, {"duckdb_table", "live_sales"}}}}}}}});
  put_table(Frame::from_columns({{"region", Column::strings({"North", "South"})},
                                 {"amount", Column::float64({1, 2})}}),
            "live_sales");
  charts({chart(31, 1, "e-live", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})")});
  // Each call is a full request with the same address, so any difference between two answers comes
  // from what was changed in between.
  const auto answer = [this] {
    const Answer a = get(*admin_, "/api/get_chart_data/system_31");
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  };
  Json a = answer();
  EXPECT_EQ(a["data"][0]["y"], J("[2.0, 1.0]"));  // largest first
  EXPECT_EQ(a["interaction"]["label"], "region");
  EXPECT_EQ(S(answer()), S(a));  // read twice, answered the same

  // The label is saved, saved again with another text and then deleted. The second save matters:
  // an answer that kept the first model would still say "Bölge".
  charts::save_semantic_model("e-live", J(R"({"label": "Canlı", "dimensions": [{"column": "region", "label": "Bölge"}]})"));
  EXPECT_EQ(answer()["interaction"]["label"], "Bölge · region");
  charts::save_semantic_model("e-live", J(R"({"label": "Canlı", "dimensions": [{"column": "region", "label": "Alan"}]})"));
  EXPECT_EQ(answer()["interaction"]["label"], "Alan · region");
  charts::delete_semantic_model("e-live");
  EXPECT_EQ(answer()["interaction"]["label"], "region");

  // The new table has another row and another column. The third bar shows that the rows were read
  // again, and qty is there for the changed chart below.
  put_table(Frame::from_columns({{"region", Column::strings({"North", "South", "West"})},
                                 {"amount", Column::float64({5, 6, 7})},
                                 {"qty", Column::int64({2, 9, 3})}}),
            "live_sales");
  EXPECT_EQ(answer()["data"][0]["y"], J("[7.0, 6.0, 5.0]"));

  charts({chart(31, 1, "e-live", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "qty"}]})")});
  a = answer();
  // Now qty ranks the bars: South 9, West 3, North 2. The order of the regions changes along with
  // the values, so both lists are checked.
  EXPECT_EQ(a["data"][0]["y"], J("[9, 3, 2]"));
  EXPECT_EQ(a["data"][0]["x"], J(R"(["South", "West", "North"])"));
  // Tables live in the store and not in the fixture object, so this one has to be removed by hand.
  store::drop_table("live_sales");
}

// Two rules have to hold together: the user may see the chart's subject, and a user's chart
// belongs to the one who asks. The admin sees every subject but still gets 404 for user_20, which
// is another user's. Can owns user_22 but may not see subject 1, so it is refused too.
TEST_F(ChartData, SubjectRightsAndOwnership) {
  const char* bar = R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})";
  // Charts 3 and 4 hold their subject as text where 1 and 2 hold a number, and the rights must
  // come out the same. Chart 5 has no subject, and chart 6 is in the fixture subject, which is in
  // nobody's allowed list.
  charts({chart(1, 1, "e-sales", bar), chart(2, 2, "e-ledger", bar), chart(3, "1", "e-sales", bar),
          chart(4, "2", "e-ledger", bar), chart(5, nullptr, "e-sales", bar),
          chart(6, admin::HEALTH_CHECK_FIXTURE_SUBJECT_ID, "health-check-sales-fixture-v1",
                R"({"chart_family": "bar", "x_dimension": "country", "measures": [{"column": "sales"}]})")},
         {chart(20, 1, "e-sales", bar, R"({"user_id": 2})"), chart(21, 2, "e-ledger", bar, R"({"user_id": 2})"),
          chart(22, 1, "e-sales", bar, R"({"user_id": 3})")});
  web::TestClient ayse(*app_);
  test_support::sign_in_as(ayse, 2, "ayse", "user");
  web::TestClient can(*app_);
  test_support::sign_in_as(can, 3, "can", "user");
  struct Case {
    web::TestClient* who;
    const char* ref;
    int status;
  } cases[] = {
      {admin_.get(), "system_1", 200}, {admin_.get(), "system_2", 200}, {admin_.get(), "user_20", 404},
      {&ayse, "system_1", 200},        {&ayse, "system_2", 404},        {&ayse, "system_3", 200},
      {&ayse, "system_4", 404},        {&ayse, "system_6", 200},        {&ayse, "user_20", 200},
      {&ayse, "user_21", 404},         {&ayse, "user_22", 404},         {&can, "system_1", 404},
      {&can, "system_2", 200},         {&can, "system_4", 200},         {&can, "system_6", 200},
      {&can, "user_22", 404},  // the own chart of a subject the user may no longer see
      // No subject at all: visible, but "Subject not found".
      {&ayse, "system_5", 404},
  };
  for (const Case& c : cases) {
    const Answer a = get(*c.who, std::string("/api/get_chart_data/") + c.ref);
    EXPECT_EQ(a.status, c.status) << c.ref;
    // Chart 5 is also a 404 but with a different text, so it is kept out of the comparison with an
    // unknown chart.
    if (c.status == 404 && std::string(c.ref) != "system_5") {
      EXPECT_EQ(a.body, (Json{{"error", "Grafik bulunamadı"}})) << c.ref;
      // Refused like unknown: the line names neither the chart's title nor its dataset.
      ASSERT_EQ(a.lines_with("[ChartPerfBreakdown]").size(), 1u) << c.ref;
      const std::string line = a.lines_with("[ChartPerfBreakdown]")[0];
      // The row count and the dataset id are empty in the line, so the log gives away no more
      // about a refused chart than the answer does.
      EXPECT_NE(line.find("status=chart_not_found, mode=none, rows=, etl_id=, "), std::string::npos) << line;
      EXPECT_EQ(line.find("title="), std::string::npos) << line;
    }
    // The designer's hierarchy check reads the chart under the same rights.
    if (c.status == 200 || std::string(c.ref) != "system_5") {
      ::testing::internal::CaptureStdout();
      // An empty level list leaves nothing to object to, so the status shows the rights alone. The
      // captured output only keeps the request's log lines out of the test's own.
      const web::TestResponse check = c.who->post("/api/dashboards/chart_hierarchy/check",
                                                  test_support::json_body({{"chart_id", c.ref}, {"levels", Json::array()}}));
      ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(check.status(), c.status) << "hierarchy check of " << c.ref;
    }
  }
}

// Each chart fails at a different stage, and the table below pairs the answer with what the timing
// line says. The stages have an order: chart 2 lacks both dataset and metric definition and is
// reported for the missing table.
TEST_F(ChartData, ErrorAnswersAndTimingLines) {
  const char* bar = R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})";
  charts({chart(1, 99, "e-sales", bar),                       // subject gone
          chart(2, 1, nullptr, nullptr),                      // no dataset, no metric spec
          chart(3, 1, "e-blank", bar),                        // blank table name
          chart(4, 1, "e-missing", bar),                      // dataset not in the subject
          chart(5, 1, "e-sales", nullptr, R"({"metric_spec": "bar of amount"})"),
          chart(6, 1, "e-sales", R"({"chart_family": "bar", "x_dimension": "nope", "measures": [{"column": "amount"}]})"),
          chart(7, 1, "e-sales", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})",
                R"({"title": "", "name": "Ciro"})"),
          // Charts that draw nothing: two measures of a line without a dimension, a heat map
          // without its second dimension.
          chart(8, 1, "e-sales", R"({"chart_family": "line", "measures": [{"column": "amount"}, {"column": "qty"}]})"),
          chart(9, 1, "e-sales", R"({"chart_family": "heatmap", "x_dimension": "region", "measures": [{"column": "amount"}]})"),
          chart(10, 1, "e-sales", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})",
                R"({"title": "Sayı", "etl_id": 12})")});
  // A missing subject ends the request before timing starts, so it has no line. A missing table is
  // a 404, a missing definition a 400, and a failed or empty drawing a 500.
  struct Case {
    int id;
    int status;
    std::string error;
    const char* perf;  // "status=..., mode=..." of the timing line; "" for none
  } cases[] = {
      {1, 404, "Konu bulunamadı", ""},
      {2, 404, "Grafiğin veri seti tablosu bulunamadı.", "status=no_table, mode=none"},
      {3, 404, "Grafiğin veri seti tablosu bulunamadı.", "status=no_table, mode=none"},
      {4, 404, "Grafiğin veri seti tablosu bulunamadı.", "status=no_table, mode=none"},
      {5, 400, "Grafiğin metrik tanımı yok.", "status=no_metric_spec, mode=none"},
      {6, 500, "Grafik çizilemedi: Dimension column 'nope' not found", "status=sql_error, mode=sql_first"},
      // The store path does not draw radar charts and the special families yet.
      {8, 500, "Grafik çizilemedi.", "status=no_result, mode=none"},
      {9, 500, "Grafik çizilemedi.", "status=no_result, mode=none"},
  };
  for (const Case& c : cases) {
    const Answer a = get(*admin_, "/api/get_chart_data/system_" + std::to_string(c.id));
    EXPECT_EQ(a.status, c.status) << c.id;
    EXPECT_EQ(a.body, (Json{{"error", c.error}})) << c.id;
    const auto perf = a.lines_with("[ChartPerfBreakdown]");
    // An empty text in the table means that no line may be written at all, and not that its
    // content is free.
    ASSERT_EQ(perf.size(), *c.perf ? 1u : 0u) << c.id;
    if (*c.perf) {
      EXPECT_NE(perf[0].find(c.perf), std::string::npos) << perf[0];
    }
  }

  // The failure is named in the SQL line and, last, in the timing line.
  const Answer failed = get(*admin_, "/api/get_chart_data/system_6");
  EXPECT_EQ(failed.lines_with("[ChartSQL] metric-spec SQL path failed for chart system_6: Dimension column 'nope' not found").size(), 1u);
  // The dollar sign holds the error to the very end of the line. It is free text and could contain
  // commas, so nothing may follow it.
  EXPECT_TRUE(std::regex_search(failed.lines_with("[ChartPerfBreakdown]")[0],
                                std::regex(", title=Chart 6, error=Dimension column 'nope' not found$")));

  // A successful answer: the SQL line, then the timing line with every stage in its order.
  const Answer ok = get(*admin_, "/api/get_chart_data/system_7");
  ASSERT_EQ(ok.status, 200);
  // The request may print other lines as well. Only the two kinds of interest are kept, in the
  // order printed, so the check covers their order too.
  const std::vector<std::string> mine = [&] {
    std::vector<std::string> out;
    for (const std::string& l : ok.lines)
      if (l.rfind("[ChartSQL]", 0) == 0 || l.rfind("[ChartPerfBreakdown]", 0) == 0) out.push_back(l);
    return out;
  }();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0], "[ChartSQL] metric-spec SQL path used for chart system_7");
  const std::string d = "\\d+\\.\\d";
  // Stages that this path does not run are still listed, as 0.0, and whoever reads the line can
  // count on the same fields each time. The four rows are the four regions. Chart 7 has an empty
  // title, so its name, Ciro, is shown.
  EXPECT_TRUE(std::regex_match(
      mine[1], std::regex("\\[ChartPerfBreakdown\\] chart_id=system_7, status=ok, mode=sql_first, rows=4, etl_id=e-sales, "
                          "config_ms=" + d + ", sql_first_ms=" + d + ", data_load_ms=0\\.0, data_retry_ms=0\\.0, "
                          "fillna_ms=0\\.0, extract_x_ms=0\\.0, drill_ms=0\\.0, clean_ms=0\\.0, validate_ms=0\\.0, "
                          "exec_ms=0\\.0, response_ms=" + d + ", total_ms=" + d + ", title=Ciro")))
      << mine[1];

  // Dataset ids compare by text form: the chart's number 12 names the dataset "12".
  EXPECT_EQ(get(*admin_, "/api/get_chart_data/system_10").status, 200);

  // The session's language decides the texts.
  web::TestClient english(*app_);
  test_support::sign_in_as(english, 1, "admin", "admin");
  english.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  EXPECT_EQ(get(english, "/api/get_chart_data/system_5").body, (Json{{"error", "The chart has no metric definition."}}));
}

// Six traces of 5000 points are thinned by a limit per trace and one for the whole chart, and
// every trace keeps its last point.
TEST_F(ChartData, ThePointBudgetHoldsOnARealAnswer) {
  charts({chart(1, 3, "e-series", R"({"chart_family": "line", "x_dimension": "day", "x_role": "time",
      "time_grain": "day", "breakout_dimension": "series", "measures": [{"column": "value", "aggregation": "sum"}]})")});
  const Answer a = get(*admin_, "/api/get_chart_data/system_1");
  ASSERT_EQ(a.status, 200) << a.body.dump().substr(0, 500);
  std::vector<std::size_t> kept;
  for (const Json& trace : a.body["data"]) {
    kept.push_back(points(trace));
    EXPECT_EQ(trace["x"].size(), trace["y"].size());
  }
  // Every second of 5000 points is 2500, and the last day makes 2501. Four such traces use 10004
  // of 12000. The 1996 left allow every third point for the fifth, 1667 and the last. The 328 left
  // then allow every sixteenth for the sixth, 313 and the last. The sum is 11986.
  EXPECT_EQ(kept, (std::vector<std::size_t>{2501, 2501, 2501, 2501, 1668, 314}));
  EXPECT_EQ(S(a.body["performance"]), S(J(R"({"sampling_applied": true, "before": 30000, "after": 11986,
      "max_points_per_trace": 2500, "max_total_points": 12000})")));
  // First and last days kept.
  EXPECT_EQ(a.body["data"][0]["x"].front(), "2000-01-01");
  // Day 4999 is odd and steps of two end at 4998, so the last day is there only because it is
  // added. Without it the line would end early, and the six traces on different days.
  EXPECT_EQ(a.body["data"][0]["x"].back(), "2013-09-08");  // day 4999
  EXPECT_EQ(a.body["data"][5]["x"].back(), a.body["data"][0]["x"].back());
  EXPECT_EQ(a.lines_with("[ChartPerf] Decimated chart system_1: 30000 -> 11986 points").size(), 1u);
}

TEST_F(ChartData, FixtureChartsDrawFromTheFixtureTable) {
  // The table must be absent before the request, or the test could not tell that answering the
  // chart creates it. The second half of the condition accepts a store that never had it.
  ASSERT_TRUE(store::drop_table(std::string(admin::HEALTH_CHECK_FIXTURE_TABLE)) ||
              !store::table_exists(std::string(admin::HEALTH_CHECK_FIXTURE_TABLE)));
  charts({chart(1, "-99901", "health-check-sales-fixture-v1",
                R"({"chart_family": "bar", "x_dimension": "country", "measures": [{"column": "sales", "aggregation": "sum"}]})")});
  web::TestClient ayse(*app_);
  // This user's allowed list holds subject 1 only, so the answer also depends on the fixture
  // subject being open to everyone signed in. The chart names that subject as text.
  test_support::sign_in_as(ayse, 2, "ayse", "user");
  const Answer a = get(ayse, "/api/get_chart_data/system_1");
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_TRUE(store::table_exists(std::string(admin::HEALTH_CHECK_FIXTURE_TABLE)));
  // The bars are the fixture's sales by country, whatever the installation.
  std::map<std::string, double> expected;
  // The expected sums come from the same function that builds the fixture, so the test needs no
  // numbers of its own and follows a change of the fixture.
  for (const Json& row : frame::to_records(admin::build_health_check_fixture_dataframe()))
    expected[row["country"].get<std::string>()] += row["sales"].get<double>();
  const Json& trace = a.body["data"][0];
  ASSERT_EQ(trace["x"].size(), expected.size());
  // Bars are looked up by country because their order depends on the ranking. The small tolerance
  // allows for sums that were added up in another order.
  for (std::size_t i = 0; i < trace["x"].size(); ++i)
    EXPECT_NEAR(trace["y"][i].get<double>(), expected[trace["x"][i].get<std::string>()], 1e-6);
  EXPECT_EQ(a.body["etl_id"], "health-check-sales-fixture-v1");
}

// A forecast is an addition to the chart: when it is declined, the answer is still 200 with the
// chart as it was, and when it is made, its traces come after the chart's own.
TEST_F(ChartData, ForecastRequests) {
  charts({chart(1, 1, "e-sales", R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time",
              "time_grain": "month", "measures": [{"column": "amount"}]})"),
          chart(2, 1, "e-sales", R"({"chart_family": "pie", "x_dimension": "region", "measures": [{"column": "amount"}]})"),
          chart(3, 3, "e-series", R"({"chart_family": "line", "x_dimension": "day", "x_role": "time",
              "time_grain": "day", "measures": [{"column": "value", "aggregation": "sum"}]})")});
  // Declined forecasts: the chart keeps its own traces and the member carries the reason.
  struct Case {
    // The sales table has four months, too few for a forecast, and a pie has no time axis to
    // continue.
    int id;
    const char* reason;
  } cases[] = {{1, "insufficient_points"}, {2, "unsupported_chart_type"}};
  for (const Case& c : cases) {
    const std::string url = "/api/get_chart_data/system_" + std::to_string(c.id);
    const Answer plain = get(*admin_, url);
    ASSERT_EQ(plain.status, 200);
    // The switch is read after trimming and lower-casing, and the model too, which is why the
    // answer and the log line say "ets".
    const Answer asked = get(*admin_, url + "?forecast=%20TRUE%20&forecast_model=ETS&forecast_horizon=12");
    ASSERT_EQ(asked.status, 200) << asked.body.dump();
    EXPECT_EQ(asked.body["data"].size(), plain.body["data"].size()) << c.id;  // no forecast traces
    Json expected = J(R"({"valid": false, "requested_model": "ets", "applied_model": "", "freq": "",
        "history_points": 0, "forecast_points": [], "mape": null})");
    // Both refusals have the same members with the same empty values and differ in the reason
    // alone, so a client can read them without special cases.
    expected["reason"] = c.reason;
    EXPECT_EQ(S(asked.body["forecast"]), S(expected));
    EXPECT_EQ(asked.lines_with(std::string("[Forecast] skipped for chart=system_") + std::to_string(c.id) +
                               ". reason=" + c.reason + " model=ets").size(), 1u);
    // Without the request: whether a forecast would be possible at all.
    EXPECT_FALSE(plain.body["forecast"]["eligible"]) << c.id;
  }

  // A daily line chart gains the band and the forecast line after its own traces.
  const Answer plain = get(*admin_, "/api/get_chart_data/system_3");
  ASSERT_EQ(plain.status, 200);
  EXPECT_TRUE(plain.body["forecast"]["eligible"]);
  const Answer asked = get(*admin_, "/api/get_chart_data/system_3?forecast=1&forecast_model=naive&forecast_horizon=4");
  ASSERT_EQ(asked.status, 200) << asked.body.dump();
  const Json& data = asked.body["data"];
  const std::size_t own = plain.body["data"].size();
  // The order is upper bound, lower bound, forecast line, and the indexes below depend on it.
  ASSERT_EQ(data.size(), own + 3);
  for (std::size_t i = 0; i < own; ++i) EXPECT_EQ(S(data[i]), S(plain.body["data"][i]));
  const Json& upper = data[own];
  const Json& lower = data[own + 1];
  const Json& line = data[own + 2];
  EXPECT_EQ(upper["name"], "_forecast_upper");
  EXPECT_EQ(lower["name"], "_forecast_lower");
  EXPECT_EQ(line["name"], "Forecast");
  for (const Json* band : {&upper, &lower}) {
    EXPECT_EQ((*band)["showlegend"], false);
    EXPECT_EQ((*band)["hoverinfo"], "skip");
    // The bounds are lines of width 0, hidden from legend and hover. All that is seen of them is
    // the area between.
    EXPECT_EQ((*band)["line"]["width"], 0);
    EXPECT_EQ((*band)["mode"], "lines");
  }
  EXPECT_FALSE(upper.contains("fill"));
  // "tonexty" fills up to the trace before, so the lower bound must come directly after the upper
  // one. A trace put between them would move the shaded band.
  EXPECT_EQ(lower["fill"], "tonexty");
  EXPECT_EQ(lower["fillcolor"], "rgba(249,115,22,0.15)");
  EXPECT_EQ(S(line["line"]), S(J(R"({"color": "#f97316", "width": 3, "dash": "dash"})")));
  EXPECT_EQ(line["hovertemplate"], "%{x}<br>%{y}<extra>Forecast</extra>");
  // Left unset, showlegend takes the library's default, so the forecast line appears in the legend
  // while its bounds do not.
  EXPECT_FALSE(line.contains("showlegend"));
  const Json& f = asked.body["forecast"];
  EXPECT_EQ(f["valid"], true);
  EXPECT_EQ(f["applied_model"], "naive");
  EXPECT_EQ(f["freq"], "D");
  ASSERT_EQ(f["forecast_points"].size(), 4u);
  // The three traces follow the points: dates, point forecasts and bounds.
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& p = f["forecast_points"][i];
    EXPECT_EQ(line["x"][i], p["ds"]);
    EXPECT_EQ(line["y"][i], p["yhat"]);
    EXPECT_EQ(upper["y"][i], p["yhat_upper"]);
    EXPECT_EQ(lower["y"][i], p["yhat_lower"]);
    EXPECT_LT(lower["y"][i].get<double>(), upper["y"][i].get<double>());
  }
  // Naive: the last day's sum, on the days after the last one.
  const Json& own_line = plain.body["data"][0];
  // The naive model repeats the last value. The last day is 4999, and 4999 % 17 is 1, so the six
  // series add up to 6.
  EXPECT_EQ(line["y"][0], own_line["y"].back());
  EXPECT_EQ(asked.lines_with("[Forecast] skipped").size(), 0u);
}

// A forecast whose history is too sparse for the line's own days is made of weekly totals: the
// answer says so ("bucket"), as it says nothing for a forecast in the line's own bucket.
TEST_F(ChartData, AForecastCoarserThanItsLineSaysItsBucket) {
  charts({chart(1, 3, "e-cities", R"({"chart_family": "line", "x_dimension": "day", "x_role": "time",
              "time_grain": "day", "measures": [{"column": "amount", "aggregation": "sum"}]})"),
          chart(2, 3, "e-series", R"({"chart_family": "line", "x_dimension": "day", "x_role": "time",
              "time_grain": "month", "measures": [{"column": "value", "aggregation": "sum"}]})")});
  // City A alone has days three and four apart, so its forecast moves up to weeks and says "W".
  // The same chart with both cities has every day and stays daily. A monthly line forecast by
  // months is in its own bucket and says nothing.
  struct Case {
    const char* name;
    std::string query;
    const char* freq;
    Json bucket;  // null: none said
  } cases[] = {
      {"every day", "system_1?forecast=1", "D", nullptr},
      {"one city's days, three and four apart", "system_1?forecast=1&current_filters=" + q(R"({"city": "A"})"), "W-MON", "W"},
      {"a monthly line by months", "system_2?forecast=1", "MS", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = get(*admin_, "/api/get_chart_data/" + c.query);
    ASSERT_EQ(a.status, 200) << a.body.dump().substr(0, 300);
    const Json& f = a.body["forecast"];
    ASSERT_EQ(f["valid"], true) << f.dump();
    EXPECT_EQ(f["freq"], c.freq);
    // An absent member is read as null, so one comparison covers both the bucket that must be
    // named and the one that must not appear.
    EXPECT_EQ(f.contains("bucket") ? f["bucket"] : Json(), c.bucket) << f.dump();
  }
}

TEST_F(ChartData, HostileForecastQueries) {
  charts({chart(3, 3, "e-series", R"({"chart_family": "line", "x_dimension": "day", "x_role": "time",
              "time_grain": "day", "measures": [{"column": "value", "aggregation": "sum"}]})")});
  // Numbers too large for an integer, a zero byte and a list in place of a name must not fail the
  // request. In this loop q is the query text and hides the helper function of that name.
  for (const char* q : {"forecast_horizon=1e999999", "forecast_horizon=-99999999999999999999", "forecast_horizon=%00",
                        "forecast_model=%5B1%5D", "forecast_model=null", "forecast_horizon=99999999"}) {
    const Answer a = get(*admin_, std::string("/api/get_chart_data/system_3?forecast=1&") + q);
    EXPECT_EQ(a.status, 200) << q << a.body.dump();
    EXPECT_TRUE(a.body["forecast"].contains("valid")) << q;
    // A horizon of 99999999 is asked for as well, so the number of points has to be limited by the
    // server and not by the request.
    EXPECT_LE(a.body["forecast"]["forecast_points"].size(), 60u) << q;
  }
}

// A click goes one level below the level the chart is drawn at, whichever level that is: the
// chart's own grain at first, then each level walked down to. A level the chart cannot be
// drilled to is never offered, and the designer's check says so.
TEST_F(ChartData, ADrillGoesOneLevelBelowTheLevelDrawn) {
  const Json dates = J(R"([{"column": "order_date", "operation": "year"}, {"column": "order_date", "operation": "year-month"},
                           {"column": "order_date", "operation": "date"}])");
  const Json by_month = chart(1, 1, "e-sales", R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time",
                                                  "time_grain": "month", "measures": [{"column": "amount"}]})");
  // Both charts have an empty dataset id and columns that no test table has, so the offered level
  // is worked out from the chart and the list alone.
  const Json by_city = chart(2, 1, "", R"({"chart_family": "bar", "x_dimension": "şehir", "measures": [{"column": "tutar"}]})");
  const Json by_customer =
      chart(3, 1, "", R"({"chart_family": "bar", "x_dimension": "customer_name", "measures": [{"column": "amount"}]})");
  const Json cities = J(R"([{"column": "şehir", "operation": "value"}, {"column": "ürün", "operation": "value"}])");
  // The two columns share the part before the underscore, "customer", and that is what makes the
  // city reachable from the name. The pair above shares nothing, so products are not offered.
  const Json customers = J(R"([{"column": "customer_name", "operation": "full"}, {"column": "customer_city", "operation": "full"}])");
  const Json region_then_dates = J(R"([{"column": "region", "operation": "value"}, {"column": "order_date", "operation": "year"},
                                       {"column": "order_date", "operation": "year-month"}])");
  struct Case {
    const char* name;
    // The references may be bound to temporaries written in the braces below: such a temporary
    // lives as long as the array, so the loop can still read it.
    const Json& chart;
    const Json& levels;
    Json drawn;  // the answer's x dimension: {"column", "op"}
    Json next;   // the level offered, or null
  } cases[] = {
      {"a year gives months", by_month, dates, J(R"({"column": "order_date", "op": "year"})"),
       J(R"({"column": "order_date", "operation": "year-month"})")},
      {"a month gives days", by_month, dates, J(R"({"column": "order_date", "op": "year-month"})"),
       J(R"({"column": "order_date", "operation": "date"})")},
      {"a day is the deepest", by_month, dates, J(R"({"column": "order_date", "op": "date"})"), nullptr},
      {"a grain the list lacks goes to the next finer one", by_month, dates,
       J(R"({"column": "Order_Date", "op": "year-quarter"})"), J(R"({"column": "order_date", "operation": "year-month"})")},
      {"a chart of the raw dates starts at the first level", by_month, dates, J(R"({"column": "order_date", "op": null})"),
       J(R"({"column": "order_date", "operation": "year"})")},
      {"no coarser grain below a finer one", by_month, J(R"([{"column": "order_date", "operation": "date"},
                                                             {"column": "order_date", "operation": "year"}])"),
       J(R"({"column": "order_date", "op": "year-month"})"), J(R"({"column": "order_date", "operation": "date"})")},
      {"a city chart is not drilled to products", by_city, cities, J(R"({"column": "şehir", "op": null})"), nullptr},
      {"a customer chart is drilled to the customer's city", by_customer, customers,
       J(R"({"column": "customer_name", "op": null})"), J(R"({"column": "customer_city", "operation": "full"})")},
      {"a level above the drawn one is not offered, on another column either", by_month, region_then_dates,
       J(R"({"column": "order_date", "op": "year"})"), J(R"({"column": "order_date", "operation": "year-month"})")},
      {"no hierarchy", by_month, Json::array(), J(R"({"column": "order_date", "op": "year"})"), nullptr},
  };
  // Worked example: a quarter is drawn, which the list lacks. A year would be coarser, so the next
  // finer level, year-month, is offered. The column is written "Order_Date" there and still
  // matches.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const Json next = drill_next_of(c.chart, c.levels, c.drawn);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(next, c.next) << c.name;
  }

  // Through the endpoint: the monthly line offers the days, and a month clicked draws its days.
  charts({by_month});
  const std::string levels = "levels=" + q(json::dumps(dates));
  // No step is given here, so the level drawn is the chart's own grain. A month counts as the
  // list's year-month, and the days come next.
  const Answer monthly = get(*admin_, "/api/get_chart_data/system_1?" + levels);
  ASSERT_EQ(monthly.status, 200) << monthly.body.dump();
  EXPECT_EQ(monthly.body["drill_next"], J(R"({"column": "order_date", "operation": "date"})"));
  const std::string january = q(json::dumps(J(R"([{"col": "order_date", "op": "year-month", "val": "2024-01"}])")));
  const Answer days = get(*admin_, "/api/get_chart_data/system_1?" + levels + "&drill_filters=" + january +
                                       "&next_col=order_date&next_op=date");
  ASSERT_EQ(days.status, 200) << days.body.dump();
  std::vector<std::string> xs;
  for (const Json& x : days.body["data"][0]["x"]) xs.push_back(x.get<std::string>().substr(0, 10));
  // Two sales fall in January 2024, on the 15th and the 20th, from different regions. Days without
  // sales are not filled in.
  EXPECT_EQ(xs, (std::vector<std::string>{"2024-01-15", "2024-01-20"}));
  EXPECT_EQ(days.body["interaction"]["op"], "date");
  // At the deepest level the member is left out and not sent as null, so a client tests for its
  // presence.
  EXPECT_FALSE(days.body.contains("drill_next")) << days.body.dump();
  // An unreadable or oversized hierarchy is no hierarchy.
  Json eleven = Json::array();
  // Each of the eleven levels is valid by itself, so it is their number that makes the list
  // unusable. The chart is answered all the same, without an offer.
  for (int i = 0; i < 11; ++i) eleven.push_back(dates[0]);
  for (const std::string& bad : {std::string("levels=%5B"), "levels=" + q(json::dumps(eleven))}) {
    const Answer a = get(*admin_, "/api/get_chart_data/system_1?" + bad);
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.body.contains("drill_next")) << bad;
  }
}

// Drilling a yearly bar walks time: a year gives its twelve months in calendar order, each with
// its year (a level named "month" too), and a month all of its days in order; no time level is
// ranked by value or cut to the chart's top N.
TEST_F(ChartData, DrillLevelsFollowTime) {
  charts({chart(4, 3, "e-series", R"({"chart_family": "bar", "x_dimension": "day", "time_grain": "year",
                                      "measures": [{"column": "value", "aggregation": "sum"}]})")});
  const Json levels = J(R"([{"column": "day", "operation": "year"}, {"column": "day", "operation": "month"},
                            {"column": "day", "operation": "date"}])");
  const std::string base = "/api/get_chart_data/system_4?levels=" + q(json::dumps(levels));
  // The sums of the series table by a day's text: each of its 6 series holds d % 17 on day d.
  auto sum_where = [](const std::function<bool(const std::string&)>& in) {
    double total = 0;
    for (int d = 0; d < 5000; ++d) {
      using namespace std::chrono;
      const year_month_day ymd{sys_days(year(2000) / January / 1) + days(d)};
      // Ten characters of a date and the closing zero.
      char text[11];
      std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                    static_cast<unsigned>(ymd.day()));
      if (in(text)) total += 6 * (d % 17);
    }
    return total;
  };
  auto drawn = [](const Answer& a) {
    std::vector<std::pair<std::string, double>> out;
    const Json& t = a.body["data"][0];
    // A date may come with a time after it, so the text is cut to its first ten characters.
    // Shorter labels such as "2001" or "2001-03" stay whole.
    for (std::size_t i = 0; i < t["x"].size(); ++i) out.emplace_back(py::str(t["x"][i]).substr(0, 10), t["y"][i].get<double>());
    return out;
  };
  auto drill = [&](const char* filters, const char* op) {
    // Every request carries the level list again, since the offered next level is worked out from
    // it each time.
    return get(*admin_, base + "&drill_filters=" + q(filters) + "&next_col=day&next_op=" + op);
  };

  // The level offered: a "month" below a year carries its year; drawn so, it is the list's
  // "month", below which a level of another column listed above is never offered again.
  const Json drawn_year = J(R"({"column": "day", "op": "year"})");
  const Json drawn_month = J(R"({"column": "day", "op": "year-month"})");
  // The other column stands above the dates. Once a month is drawn, series lies above it and must
  // not be offered, though it has not been drilled into.
  const Json city_first = J(R"([{"column": "series", "operation": "value"}, {"column": "day", "operation": "year"},
                                {"column": "day", "operation": "month"}])");
  // Again the reference members may take temporaries, which last as long as the array.
  const struct {
    const char* name;
    const Json& levels;
    const Json& drawn;
    Json next;
  } offered[] = {
      {"a year gives its months with their year", levels, drawn_year, J(R"({"column": "day", "operation": "year-month"})")},
      {"a month so drawn gives its days", levels, drawn_month, J(R"({"column": "day", "operation": "date"})")},
      {"no level above a month so drawn", city_first, drawn_month, nullptr},
      {"a quarter below a year carries its year", J(R"([{"column": "day", "operation": "year"}, {"column": "day", "operation": "quarter"}])"),
       drawn_year, J(R"({"column": "day", "operation": "year-quarter"})")},
  };
  const Json chart4 = chart(4, 3, "e-series", R"({"chart_family": "bar", "x_dimension": "day", "time_grain": "year",
                                                 "measures": [{"column": "value", "aggregation": "sum"}]})");
  // A plain month would merge January of all years, so below a year it is offered as year-month,
  // and a quarter as year-quarter. Once drawn so, it still has to be found in the list as "month",
  // or the days would not be offered.
  for (const auto& o : offered) {
    ::testing::internal::CaptureStdout();
    const Json next = drill_next_of(chart4, o.levels, o.drawn);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(next, o.next) << o.name;
  }

  const Answer years = get(*admin_, base);
  ASSERT_EQ(years.status, 200) << years.body.dump();
  EXPECT_EQ(years.body["drill_next"], J(R"({"column": "day", "operation": "year-month"})")) << "the months with their year";
  std::vector<std::string> year_labels;
  for (const auto& [x, y] : drawn(years)) year_labels.push_back(x);
  // 5000 days from 2000-01-01 end on 2013-09-08, which touches fourteen years. A ranking by value
  // would put the short 2013 out of its place.
  EXPECT_EQ(year_labels.size(), 14u);
  EXPECT_TRUE(std::is_sorted(year_labels.begin(), year_labels.end())) << "2000 … 2013";

  // The step uses the operation offered above, year-month, and the filter holds the year that was
  // clicked.
  const Answer months = drill(R"([{"col": "day", "op": "year", "val": "2001"}])", "year-month");
  ASSERT_EQ(months.status, 200) << months.body.dump();
  EXPECT_EQ(months.body["drill_next"], J(R"({"column": "day", "operation": "date"})"));
  const auto month_points = drawn(months);
  ASSERT_EQ(month_points.size(), 12u) << months.body.dump();
  for (unsigned m = 1; m <= 12; ++m) {
    // Months below ten need their zero: the label is "2001-03", and the text comparison in
    // sum_where relies on it too.
    const std::string month = std::string("2001-") + (m < 10 ? "0" : "") + std::to_string(m);
    EXPECT_EQ(month_points[m - 1].first, month);
    EXPECT_DOUBLE_EQ(month_points[m - 1].second, sum_where([&](const std::string& d) { return d.starts_with(month); })) << month;
  }

  // The filters of the whole way down are sent together, the year and then the month in it, as a
  // client would after two clicks.
  const Answer days = drill(R"([{"col": "day", "op": "year", "val": "2001"}, {"col": "day", "op": "year-month", "val": "2001-03"}])",
                            "date");
  ASSERT_EQ(days.status, 200) << days.body.dump();
  EXPECT_FALSE(days.body.contains("drill_next"));
  const auto day_points = drawn(days);
  // March has more days than the fifteen a ranked bar chart keeps, so a remaining limit would show
  // here. The loop below checks that the days are in calendar order as well.
  ASSERT_EQ(day_points.size(), 31u) << "every day of March, no top 15";
  for (unsigned d = 1; d <= 31; ++d) {
    const std::string day = std::string("2001-03-") + (d < 10 ? "0" : "") + std::to_string(d);
    EXPECT_EQ(day_points[d - 1].first, day);
    EXPECT_DOUBLE_EQ(day_points[d - 1].second, sum_where([&](const std::string& x) { return x == day; })) << day;
  }
  EXPECT_FALSE(days.body["layout"].contains("annotations")) << "no top-N note";
}

// The designer's check of a chart widget's levels refuses those the chart cannot be drilled to,
// and columns its dataset lacks, with a reason for each, in the page's language.
TEST_F(ChartData, TheDesignerIsToldWhichLevelsCannotBeDrawn) {
  charts({chart(1, 1, "e-sales", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]})"),
          chart(2, 1, "e-sales", R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time",
                                     "time_grain": "month", "measures": [{"column": "amount"}]})")});
  // Returns the status and the parsed body, so that one helper serves both the accepted and the
  // refused lists.
  auto check = [&](const char* ref, const char* levels) {
    ::testing::internal::CaptureStdout();
    web::TestResponse r = admin_->post("/api/dashboards/chart_hierarchy/check",
                                       test_support::json_body({{"chart_id", ref}, {"levels", J(levels)}}));
    ::testing::internal::GetCapturedStdout();
    return std::pair<int, Json>(r.status(), json::loads(r.body()));
  };
  // Year, year-month and date all lie on the chart's own date column. A valid list is answered
  // with an empty error list and not without one.
  auto [status, body] = check("system_2", R"([{"column": "order_date", "operation": "year"},
                                               {"column": "order_date", "operation": "year-month"},
                                               {"column": "order_date", "operation": "date"}])");
  EXPECT_EQ(status, 200) << body.dump();
  EXPECT_EQ(S(body), S(J(R"({"valid": true, "errors": []})")));

  std::tie(status, body) = check("system_1", R"([{"column": "region", "operation": "value"},
                                                  {"column": "segment", "operation": "value"},
                                                  {"column": "şehir", "operation": "value"}])");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body["valid"], false);
  ASSERT_EQ(body["errors"].size(), 3u) << body.dump();
  // Written without escapes, so that the Turkish letters stay as they are and the searches below
  // can find them.
  const std::string all = body["errors"].dump(-1, ' ', false);
  EXPECT_NE(all.find("şehir"), std::string::npos) << all;  // not a column of the dataset
  // Levels are numbered from one for the reader: segment is the second in the list, index 1. The
  // text also names the chart's own column in brackets, so that the designer sees what would be
  // allowed.
  EXPECT_NE(all.find("2. düzey: bu grafikte segment sütununa inilemez"), std::string::npos) << all;
  EXPECT_NE(all.find("(region)"), std::string::npos) << all;

  // The language is kept in the session, so the checks after this line are answered in English.
  admin_->get("/set_language/en");
  // Levels without an operation are accepted as well. The region level gives no error, as the list
  // holds just the one for segment.
  std::tie(status, body) = check("system_1", R"([{"column": "region"}, {"column": "segment"}])");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body["errors"], J(R"(["Level 2: this chart cannot be drilled down to segment. Each level must be the chart's own column (region), a column whose name begins like it (the part before \"_\"), or, when the chart's column is a date, another date column."])"));

  // An unknown chart is 404 even with nothing to check, and a body without levels is a 400, which
  // is different from an empty list.
  EXPECT_EQ(check("system_99", "[]").first, 404);
  EXPECT_EQ(admin_->post("/api/dashboards/chart_hierarchy/check", test_support::json_body({{"chart_id", "system_1"}})).status(), 400);
}

// Tests the reading of the query alone, without application or store. Nothing in it is refused:
// what cannot be read becomes the default, and what can be read is passed on.
TEST(ChartDataQuery, HowTheQueryIsRead) {
  auto read = [](std::initializer_list<std::pair<std::string, std::string>> items) {
    // The container keeps repeated names, which the case with two horizons needs: the first, 100,
    // is the one that counts.
    web::MultiDict args;
    for (const auto& [k, v] : items) args.add(k, v);
    return read_chart_data_query(args);
  };
  const ChartDataQuery none = read({});
  EXPECT_EQ(none.filters, Json::object());
  EXPECT_EQ(none.drill_filters, Json::array());
  // A step that was not sent is null, which differs from one sent empty, as the last lines show.
  EXPECT_TRUE(none.next_col.is_null() && none.next_op.is_null());
  EXPECT_FALSE(none.forecast_enabled);
  EXPECT_EQ(none.forecast_model, "auto");
  EXPECT_EQ(none.forecast_horizon, 6);

  for (const char* on : {"1", "TRUE", " on ", "Yes"}) EXPECT_TRUE(read({{"forecast", on}}).forecast_enabled) << on;
  for (const char* off : {"2", "no", "", "0"}) EXPECT_FALSE(read({{"forecast", off}}).forecast_enabled) << off;
  EXPECT_EQ(read({{"forecast_model", "  "}}).forecast_model, "auto");
  EXPECT_EQ(read({{"forecast_model", " ETS "}}).forecast_model, "ets");
  EXPECT_EQ(read({{"forecast_model", "prophet"}}).forecast_model, "prophet");  // passed on unchecked
  EXPECT_EQ(read({{"forecast_horizon", "abc"}}).forecast_horizon, 6);
  // A negative horizon is passed on as read, and 100 is too. Limits are not this function's task,
  // so its callers must not take the number as being in range.
  EXPECT_EQ(read({{"forecast_horizon", " -3 "}}).forecast_horizon, -3);
  EXPECT_EQ(read({{"forecast_horizon", "100"}, {"forecast_horizon", "5"}}).forecast_horizon, 100);  // the first

  // Filters: not JSON serves the chart unfiltered; encoded twice is decoded; values become text.
  EXPECT_EQ(read({{"current_filters", "{region: North"}}).filters, Json::object());
  // The city holds escapes of its own and the whole is encoded twice more, so all the layers have
  // to be undone to get "Ege Bölgesi". The year arrives as a number and comes out as text.
  const std::string twice = q(q(R"({"region": ["Ege B%C3%B6lgesi"], "year": 2024})"));
  EXPECT_EQ(read({{"current_filters", twice}}).filters, J(R"({"region": ["Ege Bölgesi"], "year": "2024"})"));
  // A list is valid JSON and is kept as it is, its numbers unchanged, although filters are
  // normally an object. Drill filters are treated alike the other way round: an object is kept
  // where a list is usual.
  EXPECT_EQ(read({{"current_filters", "[1, 2]"}}).filters, J("[1, 2]"));
  EXPECT_EQ(read({{"drill_filters", "not json"}}).drill_filters, Json::array());
  EXPECT_EQ(read({{"drill_filters", R"({"col": "a"})"}}).drill_filters, J(R"({"col": "a"})"));
  const ChartDataQuery step = read({{"next_col", " region "}, {"next_op", ""}});
  // The column keeps its spaces, unlike the forecast model, and the empty operation stays empty
  // text.
  EXPECT_EQ(step.next_col, " region ");
  EXPECT_EQ(step.next_op, "");
}

}  // namespace
}  // namespace vx::charts
