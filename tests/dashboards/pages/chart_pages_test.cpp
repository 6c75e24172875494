// The server-drawn chart pages, the favourites page and the raw data page and endpoint through
// the whole application: subject choice and rights, which charts are drawn, the hidden figure
// JSON (safe inside HTML), refusals with their redirects, and missing values shown as "-".
#include "dashboards/dashboards_installation.h"
#include "app/users/heavy_requests.h"
#include "data/store/rebuild.h"
#include "data/subjects/chart_store.h"
#include "platform/frame/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <regex>
#include <thread>

namespace vx::dashboards {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::Not;
using frame::Column;
using frame::Frame;

Json J(const std::string& text) { return json::loads(text); }

constexpr const char* kBar =
    R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})";

// The figure JSON held raw in the hidden element `id`, or null.
Json hidden_figure(const std::string& html, const std::string& id) {
  const std::regex re("<div id=\"" + id + "\"[^>]*>([\\s\\S]*?)</div>");
  std::smatch m;
  if (!std::regex_search(html, m, re)) return nullptr;
  return json::loads(m[1].str());
}

class ChartPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(store::create_table_from_dataframe(
        Frame::from_columns({{"region", Column::strings({"North", "South", "<b>East</b>"})},
                             {"amount", Column::float64({1, 2, 4})},
                             {"note", Column::from_json(std::vector<Json>{"a", nullptr, "c"})}}),
        "pages_sales"));
    ASSERT_TRUE(store::create_table_from_dataframe(
        Frame::from_columns({{"region", Column::strings({"Ege"})}, {"amount", Column::float64({9})}}), "pages_other"));
    // A Turkish export's amounts, whole quantities, a DATE column and values JSON has no form for.
    constexpr std::int64_t kDay = 86'400'000'000'000;
    ASSERT_TRUE(store::create_table_from_dataframe(
        Frame::from_columns({{"tarih", Column::datetime({19689 * kDay, 19690 * kDay})},
                             {"tutar", Column::float64({68044.86, 140})},
                             {"adet", Column::int64({1234, 7})},
                             {"oran", Column::float64({std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})}}),
        "pages_marks"));
    std::vector<std::int64_t> k(2503);
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::int64_t>(i);
    ASSERT_TRUE(store::create_table_from_dataframe(Frame::from_columns({{"k", Column::int64(k)}}), "pages_many"));
  }
  void SetUp() override {
    reset_configuration();
    put_config_json("subjects.json", J(R"({"subjects": [
        {"id": 1, "name": "Satış", "etl": [{"id": "s", "name": "Sales", "duckdb_table": "pages_sales"},
                                           {"id": "e", "name": "Empty", "duckdb_table": "pages_missing"},
                                           {"id": "m", "name": "Many", "duckdb_table": "pages_many"},
                                           {"id": "k", "name": "Marks", "duckdb_table": "pages_marks"}]},
        {"id": 2, "name": "Gizli", "etl": [{"id": "o", "name": "Other", "duckdb_table": "pages_other"}]},
        {"id": 3, "name": "Boş"}]})"));
    put_config_json("users.json", J(R"({
        "admin": {"id": 1, "role": "admin"},
        "ayse": {"id": 7, "role": "user", "allowed_subjects": [1],
                 "favorites": ["user_5", "system_12", "11", "system_11", "system_99", "user_6"],
                 "favorites_intro_text": "Merhaba"},
        "can": {"id": 8, "role": "user", "allowed_subjects": [2]}})"));
    put_config_json("charts_config.json", J(R"({"charts": [
        {"id": 11, "subject_id": 1, "etl_id": "s", "title": "<b>Bölge</b> satışı", "description": "Açıklama",
         "metric_spec": )" + std::string(kBar) + R"(},
        {"id": 12, "subject_id": 1, "etl_id": "s", "title": "Spec yok"},
        {"id": 13, "subject_id": 1, "etl_id": "s", "title": "Kapalı", "enabled": false, "metric_spec": )" + std::string(kBar) + R"(},
        {"id": 21, "subject_id": 2, "etl_id": "o", "title": "Gizli grafik", "metric_spec": )" + std::string(kBar) + R"(}]})"));
    put_config_json("user_charts.json", J(R"({"user_charts": [
        {"id": 5, "user_id": 7, "subject_id": 1, "etl_id": "s", "title": "Benim", "metric_spec": )" + std::string(kBar) + R"(},
        {"id": 6, "user_id": 8, "subject_id": 2, "etl_id": "o", "title": "Onun", "metric_spec": )" + std::string(kBar) + R"(},
        {"id": 9, "user_id": 7, "subject_id": 1, "etl_id": "s", "title": "Kapalı", "enabled": false}]})"));
    app_ = make_main_app();
    ayse_ = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*ayse_, 7, "ayse", "user");
  }
  std::string page(web::TestClient& c, const std::string& url, int status = 200) {
    web::TestResponse r = c.get(url);
    EXPECT_EQ(r.status(), status) << url;
    last_location_ = r.location();
    return r.body();
  }
  std::unique_ptr<web::App> app_;
  std::unique_ptr<web::TestClient> ayse_;
  std::string last_location_;
};

TEST_F(ChartPages, SignInFirst) {
  web::TestClient nobody(*app_);
  for (const char* url : {"/charts", "/chart/11", "/my_charts", "/my_chart/5", "/favorites", "/raw_data"}) {
    EXPECT_EQ(nobody.get(url).status(), 302) << url;
    EXPECT_THAT(nobody.get(url).location(), HasSubstr("/login")) << url;
  }
  EXPECT_EQ(nobody.get("/api/get_raw_data_json?subject=x").status(), 401);
  EXPECT_EQ(nobody.get("/api/get_periods/1").status(), 401);
}

TEST_F(ChartPages, ChartListDrawsTheSelectedSubjectsCharts) {
  const std::string html = page(*ayse_, "/charts");
  const Json fig = hidden_figure(html, "chart11-json");
  ASSERT_TRUE(fig.is_object()) << html;
  EXPECT_EQ(fig["data"][0]["x"].size(), 3u);
  // The figure's user text is escaped inside the JSON, never raw markup in the page.
  EXPECT_THAT(html, Not(HasSubstr("<b>East</b>")));
  EXPECT_THAT(html, HasSubstr("\\u003cb\\u003eEast"));
  EXPECT_TRUE(hidden_figure(html, "chart12-json").is_null());  // no metric spec: no figure
  EXPECT_THAT(html, HasSubstr("data-vx-no-figure"));
  EXPECT_THAT(html, Not(HasSubstr("Kapalı")));
  EXPECT_THAT(html, Not(HasSubstr("Gizli grafik")));  // not even in the chart menu
  // The choice is remembered; a subject the user may not see draws nothing.
  EXPECT_EQ(ayse_->session()["selected_subject"], "Satış");
  const std::string refused = page(*ayse_, "/charts?subject=Gizli");
  EXPECT_THAT(refused, Not(HasSubstr("Gizli grafik")));
  EXPECT_TRUE(hidden_figure(refused, "chart21-json").is_null());
  EXPECT_EQ(ayse_->session()["selected_subject"], "Gizli");
}

TEST_F(ChartPages, ChartDetail) {
  page(*ayse_, "/charts?subject=Satış");
  const std::string html = page(*ayse_, "/chart/11");
  EXPECT_THAT(html, HasSubstr("Bölge satışı"));
  EXPECT_THAT(html, HasSubstr("Açıklama"));
  EXPECT_THAT(html, HasSubstr("<a href=\"/charts\"><i class=\"bi bi-arrow-left\""));
  EXPECT_TRUE(hidden_figure(html, "chart-json").is_object());
  for (const char* refused : {"/chart/13", "/chart/21", "/chart/404"}) {
    page(*ayse_, refused, 302);
    EXPECT_THAT(last_location_, HasSubstr("/charts")) << refused;
  }
  // Drawn against the chart's own subject, whatever subject is selected.
  web::TestClient admin(*app_);
  test_support::sign_in_as(admin, 1, "admin", "admin");
  page(admin, "/charts?subject=Satış");
  EXPECT_TRUE(hidden_figure(page(admin, "/chart/21"), "chart-json").is_object());
}

TEST_F(ChartPages, PersonalCharts) {
  const std::string list = page(*ayse_, "/my_charts");
  EXPECT_TRUE(hidden_figure(list, "chart5-json").is_object());
  EXPECT_THAT(list, Not(HasSubstr("Onun")));
  EXPECT_THAT(list, Not(HasSubstr("Kapalı")));
  const std::string detail = page(*ayse_, "/my_chart/5");
  EXPECT_THAT(detail, HasSubstr("Benim"));
  EXPECT_THAT(detail, HasSubstr("<a href=\"/my_charts\"><i class=\"bi bi-arrow-left\""));  // the way back
  EXPECT_TRUE(hidden_figure(detail, "chart-json").is_object());
  for (const char* refused : {"/my_chart/6", "/my_chart/9", "/my_chart/404"}) {
    page(*ayse_, refused, 302);
    EXPECT_THAT(last_location_, HasSubstr("/chart_wizard_single")) << refused;
  }
}

// The system charts the page shell's chart menu links to, in order.
std::string chart_menu_ids(const std::string& html) {
  const std::size_t start = html.find("vx-chart-menu");
  const std::size_t end = html.find("</ul>", start);
  if (start == std::string::npos || end == std::string::npos) return "no menu";
  const std::string menu = html.substr(start, end - start);
  const std::regex link("href=\"/chart/(\\d+)\"");
  std::string ids;
  for (std::sregex_iterator it(menu.begin(), menu.end(), link), none; it != none; ++it)
    ids += (ids.empty() ? "" : " ") + (*it)[1].str();
  return ids;
}

// The menu is kept between pages: it still follows each user's rights, and a change of the chart
// store or of the rights shows at the next page, whoever made it.
TEST_F(ChartPages, ChartMenuFollowsRightsAndChanges) {
  web::TestClient can(*app_);
  test_support::sign_in_as(can, 8, "can", "user");
  // Files written within the last two seconds are read afresh; the kept menu is what is tested.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(chart_menu_ids(page(*ayse_, "/my_charts")), "11 12");
    EXPECT_EQ(chart_menu_ids(page(can, "/my_charts")), "21");
  }
  ASSERT_TRUE(subjects::update_charts_config([](Json& charts) { charts[1]["enabled"] = false; }));
  EXPECT_EQ(chart_menu_ids(page(*ayse_, "/my_charts")), "11");
  // Another process rewrites the file behind this one's back.
  Json file = J(R"({"charts": [{"id": 14, "subject_id": 1, "title": "Yeni"}, {"id": 21, "subject_id": 2, "title": "G"},
                              {"id": 11, "subject_id": 1, "title": "B", "order": 1}]})");
  put_config_json("charts_config.json", file);
  EXPECT_EQ(chart_menu_ids(page(*ayse_, "/my_charts")), "11 14");
  EXPECT_EQ(chart_menu_ids(page(can, "/my_charts")), "21");
  Json users = read_config_json("users.json");
  users["ayse"]["allowed_subjects"] = Json::array({1, 2});
  put_config_json("users.json", users);
  EXPECT_EQ(chart_menu_ids(page(*ayse_, "/my_charts")), "11 14 21");
  EXPECT_EQ(chart_menu_ids(page(can, "/my_charts")), "21");
}

TEST_F(ChartPages, Favorites) {
  const std::string html = page(*ayse_, "/favorites");
  // System charts in store order (the legacy entry "11" and "system_11" list it once), then
  // the user's own; another user's chart and a chart of a subject she may not see are left out.
  const std::size_t a = html.find("data-vx-chart=\"system_11\"");
  const std::size_t b = html.find("data-vx-chart=\"system_12\"");
  const std::size_t c = html.find("data-vx-chart=\"user_5\"");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(html.find("data-vx-chart=\"system_11\"", a + 1), std::string::npos);
  EXPECT_THAT(html, Not(HasSubstr("Onun")));
  EXPECT_TRUE(hidden_figure(html, "chart-json-user-5").is_object());
  EXPECT_TRUE(hidden_figure(html, "chart-json-system-11").is_object());
  EXPECT_THAT(html, HasSubstr("Chart configuration must contain valid metric_spec"));  // chart 12's reason

  web::TestClient stranger(*app_);
  test_support::sign_in_as(stranger, 99, "nobody", "user");
  page(stranger, "/favorites", 302);
  EXPECT_THAT(last_location_, HasSubstr("/logout"));
  web::TestClient can(*app_);
  test_support::sign_in_as(can, 8, "can", "user");
  EXPECT_THAT(page(can, "/favorites"), HasSubstr("data-vx-empty"));
}

// The cards of a page (their data-vx-chart values, in order) and the number of figures it holds.
std::vector<std::string> card_refs(const std::string& html) {
  const std::regex card("<article class=\"card vx-chart-card[^\"]*\" data-vx-chart=\"([^\"]+)\"");
  std::vector<std::string> refs;
  for (std::sregex_iterator it(html.begin(), html.end(), card), none; it != none; ++it) refs.push_back((*it)[1].str());
  return refs;
}
std::size_t figure_count(const std::string& html) {
  const std::regex figure("<div id=\"chart[^\"]*json[^\"]*\" hidden>");
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(html.begin(), html.end(), figure), std::sregex_iterator()));
}

// A list longer than a page sends the cards of one page and draws only their figures; the paging
// line counts them in the reader's language and marks and links the other pages; a page past
// the end is the last one; a page that is no whole number of at least 1 is refused.
TEST_F(ChartPages, ChartListsComeAPageAtATime) {
  Json charts = read_config_json("charts_config.json");
  Json mine = read_config_json("user_charts.json");
  Json users = read_config_json("users.json");
  for (int i = 101; i <= 130; ++i) {
    charts["charts"].push_back({{"id", i}, {"subject_id", 1}, {"etl_id", "s"}, {"title", "Sayfa " + std::to_string(i)},
                                {"order", i}, {"metric_spec", J(kBar)}});
    mine["user_charts"].push_back({{"id", i + 100}, {"user_id", 7}, {"subject_id", 1}, {"etl_id", "s"},
                                   {"title", "Benim " + std::to_string(i)}, {"metric_spec", J(kBar)}});
    users["ayse"]["favorites"].push_back("system_" + std::to_string(i));
    users["ayse"]["favorites"].push_back("user_" + std::to_string(i + 100));
  }
  put_config_json("charts_config.json", charts);
  put_config_json("user_charts.json", mine);
  put_config_json("users.json", users);
  auto ids = [](const char* prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  };
  auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* url;
    std::vector<std::string> cards;
    std::size_t figures;  // chart 12 has no metric spec
    const char* line;     // the paging line in Turkish
    bool previous, next;
  };
  const std::vector<std::string> second_charts = joined(ids("", 125, 130), {"11", "12"});
  const Case cases[] = {
      {"/charts", ids("", 101, 124), 24, "32 grafikten 1–24 arası", false, true},
      {"/charts?page=2", second_charts, 7, "32 grafikten 25–32 arası", true, false},
      {"/charts?page=99", second_charts, 7, "32 grafikten 25–32 arası", true, false},
      {"/my_charts", joined({"user_5"}, ids("user_", 201, 223)), 24, "31 grafikten 1–24 arası", false, true},
      {"/my_charts?page=2", ids("user_", 224, 230), 7, "31 grafikten 25–31 arası", true, false},
      {"/favorites", joined({"system_11", "system_12"}, ids("system_", 101, 122)), 23, "63 grafikten 1–24 arası", false, true},
      {"/favorites?page=2", joined(ids("system_", 123, 130), joined({"user_5"}, ids("user_", 201, 215))), 24,
       "63 grafikten 25–48 arası", true, true},
      {"/favorites?page=3", ids("user_", 216, 230), 15, "63 grafikten 49–63 arası", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string html = page(*ayse_, c.url);
    EXPECT_EQ(card_refs(html), c.cards);
    EXPECT_EQ(figure_count(html), c.figures);
    EXPECT_THAT(html, HasSubstr(c.line));
    EXPECT_EQ(html.find("rel=\"prev\"") != std::string::npos, c.previous);
    EXPECT_EQ(html.find("rel=\"next\" data-vx-more") != std::string::npos, c.next);
  }
  // The next page's link keeps the subject.
  {
    const std::string html = page(*ayse_, "/charts?subject=Satış");
    std::smatch next;
    ASSERT_TRUE(std::regex_search(html, next, std::regex("href=\"(/charts\\?[^\"]*)\" rel=\"next\""))) << html;
    EXPECT_THAT(next[1].str(), HasSubstr("page=2"));
    EXPECT_THAT(next[1].str(), HasSubstr("subject=Sat%C4%B1%C5%9F"));
  }
  ayse_->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  EXPECT_THAT(page(*ayse_, "/favorites?page=2"), HasSubstr("Charts 25–48 of 63"));
  // The page shell's chart menu links the first 20 charts in display order, whatever is stored.
  {
    std::string expected;
    for (int i = 101; i <= 120; ++i) expected += (expected.empty() ? "" : " ") + std::to_string(i);
    EXPECT_EQ(chart_menu_ids(page(*ayse_, "/charts?page=2")), expected);
  }
  // A list that fits one page has no paging line.
  web::TestClient can(*app_);
  test_support::sign_in_as(can, 8, "can", "user");
  EXPECT_THAT(page(can, "/charts"), Not(HasSubstr("data-vx-card-pages")));
  for (const char* refused : {"/charts?page=abc", "/charts?page=0", "/my_charts?page=-1", "/favorites?page=1.5"}) {
    SCOPED_TRACE(refused);
    EXPECT_THAT(page(*ayse_, refused, 400), HasSubstr("page"));
  }
}

// The page shows the rows in the reader's marks, DATE columns without a time; the JSON rows keep
// their plain values and write what JSON has no form for as null.
TEST_F(ChartPages, RawDataInTheReadersMarks) {
  const std::string turkish = page(*ayse_, "/raw_data?subject=Satış&etl_id=k");
  for (const char* cell : {"<td>2023-11-28</td>", "<td>68.044,86</td>", "<td>140,00</td>", "<td>1.234</td>"})
    EXPECT_THAT(turkish, HasSubstr(cell)) << cell;
  EXPECT_THAT(turkish, Not(HasSubstr("00:00:00")));
  ayse_->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  const std::string english = page(*ayse_, "/raw_data?subject=Satış&etl_id=k");
  for (const char* cell : {"<td>68,044.86</td>", "<td>140.00</td>", "<td>1,234</td>"}) EXPECT_THAT(english, HasSubstr(cell)) << cell;
  web::TestResponse r = ayse_->get("/api/get_raw_data_json?subject=Satış&etl_id=k");
  ASSERT_EQ(r.status(), 200);
  const std::string data = json::loads(r.body())["data"].get<std::string>();
  EXPECT_THAT(data, Not(HasSubstr("Infinity")));
  const Json rows = json::loads(data);
  EXPECT_EQ(rows[0]["oran"], nullptr);
  EXPECT_EQ(rows[0]["tutar"], 68044.86);
}

TEST_F(ChartPages, RawData) {
  const std::string html = page(*ayse_, "/raw_data");
  EXPECT_THAT(html, HasSubstr("id=\"dataTable\""));
  EXPECT_THAT(html, HasSubstr("<td>-</td>"));
  EXPECT_THAT(html, HasSubstr("&lt;b&gt;East&lt;/b&gt;"));
  EXPECT_THAT(html, Not(HasSubstr("<b>East</b>")));
  // A subject she may not see falls back to her first one; an empty table shows no data.
  EXPECT_THAT(page(*ayse_, "/raw_data?subject=Gizli"), Not(HasSubstr("Ege")));
  EXPECT_THAT(page(*ayse_, "/raw_data?subject=Satış&etl_id=e"), HasSubstr("data-vx-empty"));

  struct Case {
    const char* query;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"", 400, "Konu belirtilmedi"},
      {"?subject=Gizli", 404, "Konu bulunamadı ya da erişim yetkiniz yok"},
      {"?subject=Nope", 404, "Konu bulunamadı ya da erişim yetkiniz yok"},
      {"?subject=Satış&etl_id=e", 404, "Veri bulunamadı"},
      // Only the dataset asked for is served: one the subject does not hold is not found.
      {"?subject=Satış&etl_id=nope", 404, "Veri seti bulunamadı"},
      {"?subject=%5B1%5D", 404, "Konu bulunamadı ya da erişim yetkiniz yok"},
  };
  for (const Case& c : cases) {
    web::TestResponse r = ayse_->get(std::string("/api/get_raw_data_json") + c.query);
    EXPECT_EQ(r.status(), c.status) << c.query;
    EXPECT_EQ(json::loads(r.body())["error"], c.error) << c.query;
  }
  users::reset_heavy_slots({.total = 0, .per_user = 2, .wait = std::chrono::milliseconds(0)});
  const int busy = ayse_->get("/api/get_raw_data_json?subject=Satış").status();
  users::reset_heavy_slots(users::heavy_limits_from_environment());
  EXPECT_EQ(busy, 503);  // the rows are read only with a heavy-request slot
  web::TestResponse r = ayse_->get("/api/get_raw_data_json?subject=Satış");
  ASSERT_EQ(r.status(), 200);
  const Json answer = json::loads(r.body());
  EXPECT_EQ(answer["etl_id"], "s") << "the rows name the dataset they are";
  EXPECT_EQ(answer["columns"], J(R"(["region", "amount", "note"])"));
  EXPECT_EQ(answer["row_count"], 3);
  const Json rows = json::loads(answer["data"].get<std::string>());
  EXPECT_EQ(rows[1]["note"], "-");
  EXPECT_EQ(rows[0]["region"], "North");
}

// A table of 2,503 rows is shown a page of at most 1,000 rows at a time, in the table's order,
// with the row count and the links to the neighbouring pages.
TEST_F(ChartPages, RawDataIsPaged) {
  struct Case {
    const char* query;
    int page, per_page, rows, first_k;
    bool previous, next;
  };
  const Case cases[] = {
      {"", 1, 1000, 1000, 0, false, true},
      {"&page=2", 2, 1000, 1000, 1000, true, true},
      {"&page=3", 3, 1000, 503, 2000, true, false},
      {"&page=99", 3, 1000, 503, 2000, true, false},  // past the end: the last page
      {"&per_page=5000", 1, 1000, 1000, 0, false, true},
      {"&per_page=10&page=251", 251, 10, 3, 2500, true, false},
  };
  for (const Case& c : cases) {
    web::TestResponse r = ayse_->get(std::string("/api/get_raw_data_json?subject=Satış&etl_id=m") + c.query);
    ASSERT_EQ(r.status(), 200) << c.query;
    const Json answer = json::loads(r.body());
    const Json rows = json::loads(answer["data"].get<std::string>());
    EXPECT_EQ(answer["total_rows"], 2503) << c.query;
    EXPECT_EQ(answer["page"], c.page) << c.query;
    EXPECT_EQ(answer["per_page"], c.per_page) << c.query;
    EXPECT_EQ(answer["row_count"], c.rows) << c.query;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows)) << c.query;
    for (std::size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(rows[i]["k"], c.first_k + static_cast<int>(i)) << c.query << " row " << i;
    EXPECT_EQ(answer["previous"].is_string(), c.previous) << c.query;
    EXPECT_EQ(answer["next"].is_string(), c.next) << c.query;
    if (answer["next"].is_string()) {
      // The link leads to the following page.
      const Json next = json::loads(ayse_->get(answer["next"].get<std::string>()).body());
      EXPECT_EQ(next["page"], c.page + 1) << c.query;
      EXPECT_EQ(next["per_page"], c.per_page) << c.query;
    }
  }
  for (const char* bad : {"&page=0", "&page=abc", "&per_page=-3", "&per_page=1.5"}) {
    web::TestResponse r = ayse_->get(std::string("/api/get_raw_data_json?subject=Satış&etl_id=m") + bad);
    EXPECT_EQ(r.status(), 400) << bad;
    EXPECT_THAT(json::loads(r.body())["error"].get<std::string>(), AnyOf(HasSubstr("page"), HasSubstr("per_page"))) << bad;
  }

  std::string html = page(*ayse_, "/raw_data?subject=Satış&etl_id=m&page=2");
  // Numbers in the page's digit groups.
  EXPECT_THAT(html, HasSubstr("<td>1.000</td>"));
  EXPECT_THAT(html, HasSubstr("<td>1.999</td>"));
  EXPECT_THAT(html, Not(HasSubstr("<td>2.000</td>")));
  EXPECT_THAT(html, Not(HasSubstr("<td>999</td>")));
  EXPECT_THAT(html, HasSubstr("2.503 satırdan 1.001–2.000 arası"));
  EXPECT_THAT(html, HasSubstr("Sayfa 2 / 3"));
  EXPECT_THAT(html, HasSubstr("page=1"));
  EXPECT_THAT(html, HasSubstr("page=3"));
  ayse_->get("/set_language/en");
  html = page(*ayse_, "/raw_data?subject=Satış&etl_id=m&page=3");
  EXPECT_THAT(html, HasSubstr("Rows 2,001–2,503 of 2,503"));
  EXPECT_THAT(html, HasSubstr("Page 3 of 3"));
  EXPECT_THAT(html, HasSubstr("rel=\"prev\""));
  EXPECT_THAT(html, Not(HasSubstr("rel=\"next\"")));
}

// The pages that draw charts or show rows read datasets: each takes a heavy-request slot (the
// busy answer a page of its own) and holds the slot's share of the memory budget, past which it
// answers 413 with the translated text naming the limit.
TEST_F(ChartPages, PagesThatReadDatasetsTakeASlotAndItsShare) {
  users::reset_heavy_slots({.total = 0, .per_user = 2, .wait = std::chrono::milliseconds(0)});
  for (const char* url : {"/charts", "/chart/1", "/my_charts", "/favorites", "/raw_data?subject=Satış"}) {
    web::TestResponse r = ayse_->get(url);
    EXPECT_EQ(r.status(), 503) << url;
    EXPECT_THAT(r.header("Content-Type"), HasSubstr("text/html")) << url;
    EXPECT_THAT(r.body(), HasSubstr("Sunucu şu anda meşgul")) << url;
  }
  // A share of 4 KiB holds the three rows but not the page drawn from them; 64 bytes not the rows.
  users::reset_heavy_slots({.total = 2, .per_user = 2, .wait = std::chrono::milliseconds(0), .memory_budget_bytes = 2 * 4096});
  web::TestResponse rows_fit = ayse_->get("/api/get_raw_data_json?subject=Satış");
  web::TestResponse page_too_large = ayse_->get("/raw_data?subject=Satış");
  users::reset_heavy_slots({.total = 2, .per_user = 2, .wait = std::chrono::milliseconds(0), .memory_budget_bytes = 2 * 64});
  web::TestResponse rows_too_large = ayse_->get("/api/get_raw_data_json?subject=Satış");
  users::reset_heavy_slots(users::heavy_limits_from_environment());
  EXPECT_EQ(rows_fit.status(), 200);
  EXPECT_EQ(page_too_large.status(), 413);
  EXPECT_THAT(page_too_large.body(), HasSubstr("Sonuç çok büyük (sınır 0 MB); bir filtreyle daraltın."));
  EXPECT_EQ(rows_too_large.status(), 413);
  EXPECT_EQ(json::loads(rows_too_large.body())["error"], "Sonuç çok büyük (sınır 0 MB); bir filtreyle daraltın.");
  EXPECT_EQ(page(*ayse_, "/raw_data?subject=Satış").find("bir filtreyle"), std::string::npos) << "the default share holds it";
}

TEST_F(ChartPages, Periods) {
  const fs::path base = foundation::directories().BASE_DIR;
  for (const char* dir : {"Boş/2023/1", "Boş/2023/10", "Boş/2023/2", "Boş/2023/3", "Boş/FY23/1", "Boş/2022/Ocak"})
    fs::create_directories(base / "DataSet" / dir);
  for (const char* file : {"Boş/2023/1/a.xlsx", "Boş/2023/10/B.XLS", "Boş/2023/2/c.xlsx", "Boş/2023/3/data.csv",
                           "Boş/FY23/1/a.xlsx", "Boş/2022/Ocak/x.xlsx"})
    test_support::write_file(base / "DataSet" / file, "x");
  web::TestClient admin(*app_);
  test_support::sign_in_as(admin, 1, "admin", "admin");
  web::TestResponse legacy = admin.get("/api/get_periods/3");
  ASSERT_EQ(legacy.status(), 200);
  EXPECT_EQ(json::loads(legacy.body()), J(R"({"periods": [
      {"id": "2022-Ocak", "name": "2022/Ocak", "row_count": 0},
      {"id": "2023-1", "name": "2023/1", "row_count": 0},
      {"id": "2023-10", "name": "2023/10", "row_count": 0},
      {"id": "2023-2", "name": "2023/2", "row_count": 0}]})"));
  web::TestResponse datasets = admin.get("/api/get_periods/1");
  ASSERT_EQ(datasets.status(), 200);
  EXPECT_EQ(json::loads(datasets.body())["periods"][0]["id"], "s");
  EXPECT_EQ(admin.get("/api/get_periods/404").status(), 404);
  // A subject she may not see is unknown to her.
  web::TestResponse refused = ayse_->get("/api/get_periods/2");
  EXPECT_EQ(refused.status(), 404);
  EXPECT_EQ(json::loads(refused.body()), J(R"({"error": "Konu bulunamadı"})"));
  EXPECT_EQ(ayse_->get("/api/get_periods/1").status(), 200);
  fs::remove_all(base / "DataSet" / "Boş");
}

}  // namespace
}  // namespace vx::dashboards
