// "Show data" of a dashboard chart through the whole application: the plotted rows of the store
// chart builder, the dataset's rows for a chart without a metric spec, drill filters (with the
// recovery when the store's read comes back empty), the row and column caps, the cells' forms,
// and charts the user may not see answered as unknown ones.
#include "app/foundation/stored_secrets.h"
#include "charts/serving/chart_data_view.h"
#include "data/sources/connection_registry.h"
#include "support/test_services.h"
#include "platform/frame/records.h"
#include "serving_test_support.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace vx::charts {
namespace {

using namespace testing;
using frame::Column;
using frame::Frame;

Json J(const char* text) { return json::loads(text); }
// Json compares objects with their keys in order, so a row with the same cells in another order
// would count as different. Parsing the text again into the plain nlohmann type, which sorts its
// keys, leaves only the contents to compare.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

std::int64_t day_ns(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  // Days since 1970-01-01 are turned into nanoseconds at midnight, the unit of the datetime
  // column. For 2024-01-15 that is 19737 days, or 1705276800000000000. The LL factors keep the
  // product in 64 bits.
  return sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count() * 86400LL * 1000000000LL;
}

class ChartPreview : public ::testing::Test {
 protected:
  // The tables are written once for the whole suite, as the tests only read them. The
  // configuration, which one test replaces, is stored anew before each test instead.
  static void SetUpTestSuite() {
    // The expected totals below are counted from these six rows: four are Retail, four fall in
    // 2024, two of those in January. The fifth row, East, lacks both date and amount and serves
    // the check on missing cells.
    put_table(Frame::from_columns({
                  {"region", Column::strings({"North", "North", "South", "South", "East", "West"})},
                  {"segment", Column::strings({"Retail", "Corporate", "Retail", "Retail", "Corporate", "Retail"})},
                  {"order_date", Column::datetime({day_ns(2024, 1, 15), day_ns(2024, 2, 10), day_ns(2024, 1, 20),
                                                   day_ns(2024, 3, 5), frame::kNaT, day_ns(2023, 12, 31)})},
                  {"amount", Column::float64({10, 20, 5, 7, NAN, 1})},
              }),
              "preview_sales");
    // With 55 columns and 300 rows this table exceeds both the column cap of 40 and the default of
    // 200 rows, so each cut can be seen.
    std::vector<std::pair<std::string, Column>> wide;
    for (int c = 0; c < 55; ++c) wide.emplace_back("c" + std::to_string(c), Column::int64(std::vector<std::int64_t>(300, c)));
    put_table(Frame::from_columns(std::move(wide)), "preview_wide");
  }
  void SetUp() override {
    reset_configuration();
    // Both subjects point at preview_sales under different dataset ids. That lets ayse, who is
    // limited to subject 2, read the same rows through chart 6 while chart 3 stays closed to her.
    put_config_json("subjects.json", J(R"({"subjects": [
      {"id": 1, "name": "Satış", "etl": [{"id": "e-sales", "duckdb_table": "preview_sales"},
                                         {"id": "e-wide", "duckdb_table": "preview_wide"}]},
      {"id": 2, "name": "Finans", "etl": [{"id": "e-ledger", "duckdb_table": "preview_sales"}]}]})"));
    put_config_json("users.json", J(R"({"admin": {"id": 1, "role": "admin"},
      "ayse": {"id": 2, "role": "user", "allowed_subjects": [2]}})"));
    // Chart 3 has a metric spec and is answered with its plotted rows; chart 4 has only the older
    // fields and is answered with dataset rows. Chart 7 names subject 99, which is not stored.
    put_config_json("charts_config.json", J(R"({"charts": [
      {"id": 3, "subject_id": 1, "etl_id": "e-sales", "title": "Bars",
       "metric_spec": {"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]}},
      {"id": 4, "subject_id": 1, "etl_id": "e-sales", "title": "Rows", "chart_type": "bar", "x_column": "region"},
      {"id": 5, "subject_id": 1, "etl_id": "e-wide", "title": "Wide"},
      {"id": 6, "subject_id": 2, "etl_id": "e-ledger", "title": "Ledger"},
      {"id": 7, "subject_id": 99, "etl_id": "e-sales", "title": "Orphan"}]})"));
    put_config_json("user_charts.json", J(R"({"user_charts": [{"id": 9, "user_id": 1, "subject_id": 1, "etl_id": "e-sales"}]})"));
    app_ = make_main_app();
    admin_ = std::make_unique<web::TestClient>(*app_);
    ayse_ = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*admin_, 1, "admin", "admin");
    test_support::sign_in_as(*ayse_, 2, "ayse", "user");
  }
  std::unique_ptr<web::App> app_;
  std::unique_ptr<web::TestClient> admin_, ayse_;
};

TEST_F(ChartPreview, RefusalsAndCaps) {
  web::TestClient nobody(*app_);
  EXPECT_EQ(get(nobody, "/api/get_chart_data_preview/system_3").status, 401);
  // A reference without a usable number is a 400, while a well-formed one that leads nowhere is a
  // 404. For ayse, system_3 and the administrator's user_9 give the very answer of system_8, which
  // does not exist. A chart whose subject is missing has a message of its own.
  struct Case {
    web::TestClient* client;
    const char* ref;
    int status;
    const char* error;
  } cases[] = {
      {admin_.get(), "system_abc", 400, "Geçersiz grafik kimliği"}, {admin_.get(), "system", 400, "Geçersiz grafik kimliği"},
      {admin_.get(), "report_3", 404, "Grafik bulunamadı"},         {admin_.get(), "system_8", 404, "Grafik bulunamadı"},
      {admin_.get(), "system_7", 404, "Konu bulunamadı"},           {ayse_.get(), "system_3", 404, "Grafik bulunamadı"},
      {ayse_.get(), "user_9", 404, "Grafik bulunamadı"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    const Answer a = get(*c.client, std::string("/api/get_chart_data_preview/") + c.ref);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, (Json{{"error", c.error}}));
  }
  // Shows that ayse is not refused everywhere: the chart of her own subject answers with all six
  // rows.
  EXPECT_EQ(get(*ayse_, "/api/get_chart_data_preview/system_6").body["total_rows"], 6);

  // Text, a fraction, nothing and 0 all fall back to 200, but a negative number becomes 1. The
  // encoded blanks around 7 are ignored. A number too large for an integer counts as a very high
  // limit, not as invalid, and so gives all 300 rows of the table.
  const std::pair<const char*, int> limits[] = {{"", 200}, {"abc", 200}, {"2.5", 200}, {"0", 200}, {"-5", 1},
                                                {"5000", 300}, {"%207%20", 7}, {"99999999999999999999", 300}};
  for (const auto& [limit, shown] : limits) {
    SCOPED_TRACE(limit);
    // The reference is written system_05 on purpose: the leading zero must still lead to chart 5.
    const Answer a = get(*admin_, std::string("/api/get_chart_data_preview/system_05?limit=") + limit);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body["shown_rows"], shown);
    EXPECT_EQ(a.body["rows"].size(), static_cast<std::size_t>(shown));
    // The total is that of the dataset and does not move with the limit, so the page can tell that
    // rows were held back.
    EXPECT_EQ(a.body["total_rows"], 300);
    EXPECT_EQ(a.body["columns"].size(), 40u);
    EXPECT_EQ(a.body["rows"][0].size(), 40u);
  }
}

TEST_F(ChartPreview, PlottedRowsDatasetRowsAndDrills) {
  // The chart as drawn, under a drill filter.
  const Answer bars = get(*admin_, "/api/get_chart_data_preview/system_3?drill_filters=" +
                                       q(R"([{"col": "segment", "val": "Retail"}])"));
  ASSERT_EQ(bars.status, 200);
  EXPECT_EQ(bars.body["etl_id"], "e-sales");
  // Bars are counted here, not dataset rows: the filter keeps four Retail rows, but the two of
  // South share one bar, and East has only a Corporate row.
  EXPECT_EQ(bars.body["total_rows"], 3);  // North, South, West

  // A chart without a metric spec lists its dataset's rows: dates in ISO form, missing cells empty.
  const Answer rows = get(*admin_, "/api/get_chart_data_preview/system_4");
  ASSERT_EQ(rows.status, 200);
  EXPECT_EQ(rows.body["columns"], J(R"(["region", "segment", "order_date", "amount"])"));
  EXPECT_EQ(unordered(rows.body["rows"][0]),
            unordered(J(R"({"region": "North", "segment": "Retail", "order_date": "2024-01-15T00:00:00", "amount": 10.0})")));
  // Row 4 holds the missing date and the missing amount; both arrive as empty text, not as null.
  EXPECT_EQ(unordered(rows.body["rows"][4]),
            unordered(J(R"({"region": "East", "segment": "Corporate", "order_date": "", "amount": ""})")));

  struct Drill {
    std::string filters, drills;
    std::size_t total;
    // True where the store's read came back empty and was repeated without the drill filters,
    // which must leave exactly one line.
    bool recovered;
  } drills[] = {
      {"{}", R"([{"col": "order_date", "val": "2024", "op": "year"}, {"col": "order_date", "val": "01", "op": "month"}])", 2, false},
      {R"({"segment": "Retail"})", R"([{"col": "REGION", "val": "s", "op": "first_letter"}])", 2, false},
      // A drill filter that empties the store's read is dropped; the plain filters still hold.
      {R"({"segment": "Retail"})", R"([{"col": "region", "op": "in", "values": []}])", 4, true},
      {"{}", "not json", 6, false},
      // Drill filters that are no list empty the store's read; the re-read without them answers.
      {"{}", R"({"col": "region"})", 6, true},
  };
  for (const Drill& d : drills) {
    SCOPED_TRACE(d.drills);
    const Answer a = get(*admin_, "/api/get_chart_data_preview/system_4?current_filters=" + q(d.filters) +
                                      "&drill_filters=" + q(d.drills));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["total_rows"], d.total);
    EXPECT_EQ(a.lines_with("[DrillDown Preview] Recovered from empty result. kept_filters=0/1").size(), d.recovered ? 1u : 0u);
  }
}

// A chart without a dataset lists its subject's saved query, run on the PostgreSQL it names;
// the filters match whatever the case of either side, and the drill filters that apply narrow it.
TEST_F(ChartPreview, AChartWithoutADatasetListsItsSavedQuery) {
  const std::optional<vx::testing::ServerLogin> pg = vx::testing::test_server("PG");
  // This test needs a running PostgreSQL and fails, rather than being skipped, when none is
  // configured.
  ASSERT_TRUE(pg) << "scripts/test-services start";
  // Set before the connection is saved, because the connection carries a password.
  foundation::set_secret_key("chart-preview-test-secret-key");
  // No id is passed, so a new connection is made; the id it returns is what ties the subject's
  // saved query to this server further down.
  const auto saved = sources::save_connection("postgresql", std::nullopt,
                                              {{"name", "Kaynak"}, {"server", pg->host}, {"port", pg->port},
                                               {"database", pg->database}, {"username", pg->user}, {"password", pg->password}});
  ASSERT_TRUE(saved.success) << saved.message;
  // Quoting "Year" keeps its capital in PostgreSQL, where an unquoted name becomes lower case. The
  // years are integers in the result while the filters send text, so both the names and the values
  // have to be matched across forms.
  put_config_json("subjects.json",
                  {{"subjects", {{{"id", 1}, {"name", "Satış"},
                                  {"queries", {{{"sql", "SELECT * FROM (VALUES ('Ege', 2024), ('Marmara', 2025), ('Ege', 2025)) "
                                                        "AS t(region, \"Year\")"},
                                                {"diagram_data", {{"connectionId", saved.connection_id}}}}}}}}}});
  // The chart has no dataset id, which is what sends the preview to the query of its subject.
  put_config_json("charts_config.json", J(R"({"charts": [{"id": 11, "subject_id": 1, "title": "Sorgu", "chart_type": "bar"}]})"));
  struct Case {
    std::string filters, drills;
    std::size_t total;
    // The last case passes two drill filters. Year 2025 leaves two of the three rows, and the
    // unknown column "nope" is ignored with a line saying one of two was kept, instead of emptying
    // the answer.
    std::size_t ignored_lines;
  } cases[] = {
      {"{}", "[]", 3, 0},
      {R"({"REGION": "Ege"})", "[]", 2, 0},
      // Keys and columns compare lower case with lower case, whichever side has capitals.
      {R"({"Year": "2025"})", "[]", 2, 0},
      {R"({"year": "2024"})", "[]", 1, 0},
      {R"({"region": ["Ege", "Marmara"]})", R"([{"col": "Year", "val": "2025"}, {"col": "nope", "val": "x"}])", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters + " " + c.drills);
    const Answer a = get(*admin_, "/api/get_chart_data_preview/system_11?current_filters=" + q(c.filters) +
                                      "&drill_filters=" + q(c.drills));
    ASSERT_EQ(a.status, 200) << a.body.dump();
    EXPECT_EQ(a.body["total_rows"], c.total);
    // A default Json is null: the field is expected without a value, since no dataset stands
    // behind these rows.
    EXPECT_EQ(a.body["etl_id"], Json());
    EXPECT_EQ(a.lines_with("[DrillDown Preview] Some non-ETL drill filters ignored. kept=1/2").size(), c.ignored_lines);
  }
}

}  // namespace
}  // namespace vx::charts
