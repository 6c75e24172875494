// The static chart figure and the single-chart render endpoint: the failures in their order,
// the dataset chosen by "period", subject rights, and the figure answered as JSON text.
#include "app/users/heavy_requests.h"
#include "charts/serving/render_chart_api.h"
#include "charts/serving/static_figure.h"
#include "platform/py/errors.h"
#include "serving_test_support.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using namespace testing;
using frame::Column;
using frame::Frame;

// Parses a literal into the Json form the endpoint and the config helpers work with, so expected
// values can be written as JSON text.
Json J(const char* text) { return json::loads(text); }

constexpr const char* kBar = R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})";

// Tables are stored once for the whole suite, while the config files and the app are built anew
// for each test. A test may change its client sessions freely, but a change to a stored table
// would be seen by the tests after it.
class RenderChart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // North appears twice so that a sum has rows to merge: 1 + 3 gives 4 for North beside 2 for
    // South.
    put_table(Frame::from_columns({{"region", Column::strings({"North", "South", "North"})},
                                   {"amount", Column::float64({1, 2, 3})}}),
              "render_a");
    put_table(Frame::from_columns({{"region", Column::strings({"East"})}, {"amount", Column::float64({9})}}),
              "render_b");
    // Datasets of the same subject a region chart cannot be drawn from: no region, and amounts as text.
    put_table(Frame::from_columns({{"day", Column::strings({"2024-01-01"})}, {"value", Column::float64({4})}}),
              "render_days");
    // The region column is there but "12" is text, so a sum over amount is refused. The refusal
    // then names only amount, whereas the dataset without either column is refused with both
    // names.
    put_table(Frame::from_columns({{"region", Column::strings({"West"})}, {"amount", Column::strings({"12"})}}),
              "render_text");
  }
  void SetUp() override {
    // Must come before the config files are written, because it deletes the whole config
    // directory.
    reset_configuration();
    // Dataset "c" uses the same table as "a" but belongs to subject 3. Asking for it on a chart of
    // subject 1 therefore fails on the subject's dataset list, not on a missing table.
    put_config_json("subjects.json",
                    J(R"({"subjects": [
                        {"id": 1, "name": "Satış", "etl": [{"id": "a", "duckdb_table": "render_a"},
                                                           {"id": "b", "duckdb_table": "render_b"},
                                                           {"id": "d", "duckdb_table": "render_days"},
                                                           {"id": "t", "duckdb_table": "render_text"}]},
                        {"id": 3, "name": "Gizli", "etl": [{"id": "c", "duckdb_table": "render_a"}]}]})"));
    // Subject 3 is left out of ayse's list, which makes chart 3 answer her with the same 404 as a
    // chart that does not exist, while the admin gets its figure.
    put_config_json("users.json", J(R"({"admin": {"id": 1, "role": "admin"},
                                        "ayse": {"id": 2, "role": "user", "allowed_subjects": [1, 2]}})"));
    Json charts = Json::array();
    // The subject is a Json so that a chart can hold a number, a text or no subject at all. A null
    // argument leaves its key out instead of storing null, and the extra fields are parsed first,
    // so the arguments win over them.
    auto add = [&](int id, Json subject, const char* etl, const char* spec, const char* extra = "{}") {
      Json c = J(extra);
      c["id"] = id;
      if (!subject.is_null()) c["subject_id"] = subject;
      if (etl) c["etl_id"] = etl;
      if (spec) c["metric_spec"] = J(spec);
      charts.push_back(c);
    };
    add(1, 1, "a", kBar, R"({"title": "Sales", "enabled": false})");
    // The subject id is the text "1" while the stored subject has the number 1, and the chart
    // names no dataset. It can be drawn only when "period" names one, and drawing it also shows
    // that the two forms of the id match.
    add(2, "1", nullptr, kBar);
    add(3, 3, "c", kBar);
    add(4, 1, "a", nullptr, R"({"title": "No spec"})");
    add(5, 1, "a", R"({"chart_family": "bar", "measures": []})", R"({"title": "Sales"})");
    add(6, nullptr, "a", kBar);
    add(7, -99901, "a", kBar);
    put_config_json("charts_config.json", {{"charts", charts}});
    put_config_json("user_charts.json", {{"user_charts", Json::array()}});
    app_ = make_main_app();
  }
  std::unique_ptr<web::App> app_;
};

TEST_F(RenderChart, Answers) {
  // The client without a session asks for chart 999, which does not exist, and still gets 401: the
  // sign-in check comes before the chart lookup.
  web::TestClient nobody(*app_), admin(*app_), ayse(*app_);
  test_support::sign_in_as(admin, 1, "admin", "admin");
  test_support::sign_in_as(ayse, 2, "ayse", "user");
  struct Case {
    web::TestClient* who;
    const char* url;
    int status;
    const char* error;  // nullptr: a figure
  };
  const Case cases[] = {
      {&nobody, "/api/render_chart/999", 401, "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."},
      {&admin, "/api/render_chart/1", 200, nullptr},  // disabled charts are drawn
      {&admin, "/api/render_chart/1", 200, nullptr},
      {&admin, "/api/render_chart/999", 404, "Grafik bulunamadı"},
      {&ayse, "/api/render_chart/3", 404, "Grafik bulunamadı"},
      {&admin, "/api/render_chart/3", 200, nullptr},
      {&admin, "/api/render_chart/2", 400, "Grafik için veri seti belirtilmedi"},
      {&admin, "/api/render_chart/2?period=", 400, "Grafik için veri seti belirtilmedi"},
      {&admin, "/api/render_chart/2?period=b", 200, nullptr},
      {&admin, "/api/render_chart/2?period=c", 400, "Grafik oluşturma hatası: Grafiğin veri seti, konusunun veri setleri arasında bulunamadı"},
      // A dataset of the subject without what the chart needs is refused before drawing, never a 500.
      {&admin, "/api/render_chart/2?period=d", 400,
       "Grafik bu veri setinden çizilemez: veri setinde grafiğin kullandığı sütun yok ya da sayı tutmuyor (region, amount)."},
      {&admin, "/api/render_chart/2?period=t", 400,
       "Grafik bu veri setinden çizilemez: veri setinde grafiğin kullandığı sütun yok ya da sayı tutmuyor (amount)."},
      {&admin, "/api/render_chart/4", 500, "Grafik oluşturma hatası: Chart configuration must contain valid metric_spec"},
      {&admin, "/api/render_chart/6", 404, "Grafiğin konusu bulunamadı"},
      {&admin, "/api/render_chart/7", 404, "Grafiğin konusu bulunamadı"},
      // The fixture subject is allowed to every signed-in user, but it is no stored subject.
      {&ayse, "/api/render_chart/7", 404, "Grafiğin konusu bulunamadı"},
      {&ayse, "/api/render_chart/6", 404, "Grafiğin konusu bulunamadı"},
      {&admin, "/api/render_chart/x", 404, nullptr},
  };
  for (const Case& c : cases) {
    const Answer a = get(*c.who, c.url);
    EXPECT_EQ(a.status, c.status) << c.url << " " << a.body.dump();
    // The row for the id "x" has no error text and a status other than 200, so neither branch
    // applies and only its status is checked.
    if (c.error) {
      EXPECT_EQ(a.body, Json({{"error", c.error}})) << c.url;
      // A failure while drawing is logged exactly once; the refusals with 400 or 404 have no such
      // check here.
      if (c.status == 500) {
        EXPECT_EQ(a.lines_with("Render Error Final: ").size(), 1u) << c.url;
      }
    } else if (c.status == 200) {
      // The figure is JSON text inside the JSON answer, so it has to be parsed a second time. The
      // assertion ends the test first if the value is no string, since taking a string from it
      // would throw.
      ASSERT_TRUE(a.body["chart_json"].is_string()) << c.url;
      EXPECT_TRUE(json::loads(a.body["chart_json"].get<std::string>()).contains("data")) << c.url;
      EXPECT_EQ(a.lines_with("[ChartSQL] static SQL path used for chart ").size(), 1u) << c.url;
    }
  }
  // Hostile "period" values are only ever looked up among the subject's datasets.
  for (const char* period : {"%5B1%5D", "null", "1e999999", "%00", "..%2F..%2Fetc", "%22x%22"}) {
    // The values reach the endpoint decoded, for example "%5B1%5D" as "[1]" and "..%2F..%2Fetc" as
    // "../../etc". None is empty, so each counts as a dataset id that was given and gets the "not
    // among the subject's datasets" refusal rather than the "no dataset" one.
    const Answer a = get(admin, std::string("/api/render_chart/2?period=") + period);
    EXPECT_EQ(a.status, 400) << period;
    EXPECT_EQ(a.body, Json({{"error", "Grafik oluşturma hatası: Grafiğin veri seti, konusunun veri setleri arasında bulunamadı"}})) << period;
  }
  // Twenty nines exceed the largest unsigned 64-bit number, about 1.8e19, and the answer must
  // still be a plain 404.
  EXPECT_EQ(get(admin, "/api/render_chart/99999999999999999999").status, 404);
  // An English session reads the refusals in English.
  admin.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  // Only the prefix of a drawing failure follows the session's language. The text after it, such
  // as the one about metric_spec, is the same in both languages.
  const std::pair<const char*, const char*> english[] = {
      {"/api/render_chart/999", "Chart not found"},
      {"/api/render_chart/2", "The chart names no dataset"},
      {"/api/render_chart/6", "The chart's subject was not found"},
      {"/api/render_chart/2?period=c", "Chart rendering error: The chart's dataset was not found among its subject's datasets"},
      {"/api/render_chart/4", "Chart rendering error: Chart configuration must contain valid metric_spec"},
      {"/api/render_chart/2?period=d",
       "The chart cannot be drawn from this dataset: it lacks a column the chart uses, or holds no numbers in it (region, amount)."},
  };
  for (const auto& [url, error] : english) EXPECT_EQ(get(admin, url).body, Json({{"error", error}})) << url;
  admin.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
  // "period" draws the other dataset of the chart's subject.
  const Json fig = json::loads(get(admin, "/api/render_chart/2?period=b").body["chart_json"].get<std::string>());
  // East occurs only in the table of dataset "b"; the table of "a" would give North and South.
  EXPECT_EQ(fig["data"][0]["x"], J(R"(["East"])"));
  // The chart page offers the datasets the chart fits, its own first among them.
  const Json subject = J(R"({"id": 1, "etl": [{"id": "a", "duckdb_table": "render_a"}, {"id": "b", "duckdb_table": "render_b"},
                                             {"id": "d", "duckdb_table": "render_days"}, {"id": "t", "duckdb_table": "render_text"},
                                             {"id": "gone", "duckdb_table": "render_no_such_table"}, {"id": "blank"}]})");
  Json chart = J(R"({"etl_id": "a"})");
  chart["metric_spec"] = J(kBar);
  // Four entries drop out without an error: "d" lacks both columns, "t" holds its amounts as text,
  // "gone" names a table that was not created, and "blank" names no table.
  EXPECT_EQ(chart_compatible_datasets(chart, subject), J(R"(["a", "b"])"));
}

TEST_F(RenderChart, DrawsOnlyWithAHeavySlot) {
  web::TestClient admin(*app_);
  test_support::sign_in_as(admin, 1, "admin", "admin");
  // With no slot in total and a wait of zero, the request is refused at once instead of queueing,
  // which gives the 503.
  users::reset_heavy_slots({.total = 0, .per_user = 2, .wait = std::chrono::milliseconds(0)});
  const Answer busy = get(admin, "/api/render_chart/1");
  // The limits are restored before the first check, so the second request below and later tests do
  // not run without slots.
  users::reset_heavy_slots(users::heavy_limits_from_environment());
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(get(admin, "/api/render_chart/1").status, 200);
}

// Calls the drawing function directly, so the messages are seen without the endpoint's prefix and
// translation.
TEST_F(RenderChart, StaticFigureFailures) {
  const Json subject = J(R"({"id": 1, "etl": [{"id": "a", "duckdb_table": "render_a"}]})");
  struct Case {
    Json chart;
    Json subject;
    Json period;
    const char* message;
  };
  // The rows follow the order of the checks: the shape of chart and subject, then metric_spec,
  // then the table, then the drawing. An empty object passes as a metric_spec and fails only at
  // the table, whereas a list or a text is refused earlier.
  const Case cases[] = {
      {J("[]"), subject, nullptr, "Invalid chart or subject configuration"},
      {J(R"({"metric_spec": {}})"), nullptr, nullptr, "Invalid chart or subject configuration"},
      {J(R"({"metric_spec": [1], "etl_id": "a"})"), subject, nullptr, "Chart configuration must contain valid metric_spec"},
      {J(R"({"metric_spec": "x", "etl_id": "a"})"), subject, nullptr, "Chart configuration must contain valid metric_spec"},
      {J(R"({"metric_spec": {}, "etl_id": "zz"})"), subject, nullptr, "Cannot resolve ETL table for chart rendering"},
      {J(R"({"metric_spec": {}})"), subject, "", "Cannot resolve ETL table for chart rendering"},
      {J(R"({"metric_spec": {"chart_family": "bar", "measures": []}, "etl_id": "a", "title": "Sales"})"), subject,
       nullptr, "Failed to render chart from metric_spec: Sales"},
      {J(R"({"metric_spec": {"chart_family": "bar", "measures": []}, "etl_id": "a"})"), subject, nullptr,
       "Failed to render chart from metric_spec: "},
  };
  for (const Case& c : cases) {
    try {
      // Returning normally counts as a failure. An exception that is not a ValueError leaves the
      // loop, fails the test and skips the remaining rows.
      _render_chart_figure_static(c.chart, c.subject, c.period);
      ADD_FAILURE() << "no failure for " << c.chart.dump();
    } catch (const py::ValueError& e) {
      // The whole text is compared, so a chart without a title must leave the message ending in a
      // colon and a space.
      EXPECT_STREQ(e.what(), c.message) << c.chart.dump();
    }
  }
  // Drawn over the whole table: the sums of every row; an empty override is ignored.
  const Json chart = J(R"({"metric_spec": {"chart_family": "bar", "x_dimension": "region",
      "measures": [{"column": "amount", "aggregation": "sum"}]}, "etl_id": "a"})");
  const Json fig = _render_chart_figure_static(chart, subject, "").to_dict();
  // Three rows give two bars, because both North rows fall into one group.
  EXPECT_EQ(fig["data"][0]["y"].size(), 2u);
}

}  // namespace
}  // namespace vx::charts
