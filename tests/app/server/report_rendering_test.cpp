// Reports against the built server with the real Chromium: one user's overlong report texts are
// refused before they wait for anything, and that user's heavy slideshows keep another user's
// dashboard report waiting no longer than one slideshow takes; report mail to several recipients
// at the real SMTP sink; user markup in the PDFs read back with pdftotext and pdfimages.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "support/fixture_files.h"
#include "support/report_tools.h"
#include "support/smtp_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <thread>
#include <vector>

namespace vx::server::testing {
namespace {

using Clock = std::chrono::steady_clock;
using json::Json;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A small dataset of subject 1 with one chart over it, and a dashboard of that chart, a grid and
// an HTML widget.
// `statement` run on the store of `base`, which is then let go for the server to open.
void in_store(const fs::path& base, const std::string& statement) {
  store::set_store_base_dir(base.string());
  {
    auto conn = store::get_connection(false);
    conn->execute(statement);
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
}

void dashboard_fixture(const fs::path& base) {
  in_store(base, "CREATE TABLE etl_1_small AS SELECT CASE WHEN range % 3 = 0 THEN 'Kuzey' WHEN range % 3 = 1 "
                 "THEN 'Güney' ELSE 'Doğu' END AS region, 'k' || CAST(range % 8 AS VARCHAR) AS key, "
                 "3456.5 + range % 3 AS amount FROM range(24)");
  test_support::put_file(base / "config" / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true,
                              "etl": [{"id": "small", "name": "Siparişler", "duckdb_table": "etl_1_small", "row_count": 24}]}]})");
  test_support::put_file(base / "config" / "charts_config.json",
                         R"({"charts": [{"id": 1, "title": "Bölge cirosu", "subject_id": 1, "etl_id": "small",
                              "metric_spec": {"chart_family": "bar", "x_dimension": "region",
                                              "measures": [{"column": "amount", "aggregation": "sum"}]}}]})");
  test_support::put_file(base / "config" / "dashboards.json",
                         R"([{"id": "5", "name": "Satış Özeti", "subject_id": 1, "layout": [
                              {"id": "c1", "data-widget-type": "Chart", "x": 0, "y": 0, "w": 6, "h": 4, "data-chart-id": "system_1"},
                              {"id": "g1", "data-widget-type": "Grid", "x": 6, "y": 0, "w": 6, "h": 4, "data-etl-id": "small", "data-grid-limit": 20},
                              {"id": "h1", "data-widget-type": "HTML", "x": 0, "y": 1, "w": 12, "h": 2, "data-html-content": "PHA+T2s8L3A+"}]},
                              {"id": "6", "name": "Biçimli", "subject_id": 1, "layout": [
                              {"id": "g1", "data-widget-type": "Grid", "x": 0, "y": 0, "w": 8, "h": 4, "data-etl-id": "small", "data-grid-limit": 3},
                              {"id": "p1", "data-widget-type": "Pivot", "x": 8, "y": 0, "w": 4, "h": 4, "data-etl-id": "small",
                               "data-pivot-rows": "[\"region\"]", "data-pivot-cols": "[\"key\"]", "data-pivot-value": "amount"},
                              {"id": "h1", "data-widget-type": "HTML", "x": 0, "y": 1, "w": 12, "h": 4, "data-html-content": "HTML"}]}])");
}

// A million rows (k 0..999,999; h the 32 hexadecimal characters of md5(k); g = k % 100,000 and
// half = k % 2, which give 100,000 groups together) as dataset "big" of subject 1; dashboard 9
// a grid asking for a million of its rows, dashboard 10 one asking for " 7 ".
void million_rows_fixture(const fs::path& base) {
  in_store(base, "CREATE TABLE etl_1_big AS SELECT CAST(range AS INTEGER) AS k, md5(CAST(range AS VARCHAR)) AS h, "
                 "CAST(range % 100000 AS INTEGER) AS g, CAST(range % 2 AS INTEGER) AS half FROM range(1000000)");
  test_support::put_file(base / "config" / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true,
                              "etl": [{"id": "big", "name": "Hareketler", "duckdb_table": "etl_1_big", "row_count": 1000000}]}]})");
  auto grid = [](const char* id, const char* limit) {
    return Json{{"id", id}, {"name", std::string("Izgara ") + id}, {"subject_id", 1},
                {"layout", Json::array({{{"id", "g1"}, {"data-widget-type", "Grid"}, {"x", 0}, {"y", 0}, {"w", 12}, {"h", 4},
                                         {"data-etl-id", "big"}, {"data-grid-columns", R"(["h"])"},
                                         {"data-grid-limit", limit}}})}};
  };
  test_support::put_file(base / "config" / "dashboards.json", Json::array({grid("9", "1000000"), grid("10", " 7 ")}).dump());
}

// The rows of a grid of h as pdftotext reads them: lines holding an md5 text (cut to its
// column, "..." at its end).
std::size_t md5_lines(const std::string& text) {
  static const std::regex md5("\\b[0-9a-f]{16,32}(\\.\\.\\.)?(\\s|$)");
  std::size_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += std::regex_search(line, md5) ? 1 : 0;
  return n;
}

std::uint64_t status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
  return 0;
}

// A 1x1 green PNG.
constexpr const char* kGreenPixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNg+M8AAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

// The HTML widget of dashboard 6: a table, a quotation, a data: picture, a link.
void put_html_widget(const fs::path& base) {
  const std::string html = std::string("<table><tr><th>Bölge</th><th>Hedef</th></tr><tr><td>Kuzey</td><td><b>120</b></td></tr>"
                                       "<tr><td>Güney</td><td>95</td></tr></table>"
                                       "<blockquote><p>Yıl sonu <i>hedefi</i> aşıldı.</p></blockquote>"
                                       "<p><img src=\"") + kGreenPixel + "\" width=\"120\" alt=\"yeşil kare\"></p>"
                                       "<p>Ayrıntı: <a href=\"https://example.com/ayrinti\">ayrıntı sayfası</a></p>";
  const fs::path file = base / "config" / "dashboards.json";
  std::string text = os::read_file(file);
  text.replace(text.find("\"HTML\"}"), 6, "\"" + test_support::base64_encode(html) + "\"");
  test_support::put_file(file, text);
}

// Dashboard 7: dashboard 5's chart with layout values a hand-edited store may hold.
void put_loose_layout_dashboard(const fs::path& base) {
  const fs::path file = base / "config" / "dashboards.json";
  Json dashboards = Json::parse(os::read_file(file));
  dashboards.push_back(Json::parse(R"({"id": "7", "name": "Gevşek", "subject_id": 1, "layout": [
      {"id": "c1", "data-widget-type": "Chart", "x": "1.5", "y": "abc", "w": {"n": 6}, "h": [4], "data-chart-id": "system_1"},
      {"id": "h1", "data-widget-type": "HTML", "x": 0, "y": 18446744073709551615, "w": "12", "h": 2,
       "data-html-content": "PHA+T2s8L3A+"}]})"));
  test_support::put_file(file, dashboards.dump());
}

// An analysis report of `charts` scatter charts of `points` points each.
Json heavy_slideshow(int charts, const std::string& display_name, int points = 4000) {
  Json x = Json::array(), y = Json::array();
  for (int i = 0; i < points; ++i) {
    x.push_back(i);
    y.push_back(std::sin(i / 50.0) * 100 + (i % 17));
  }
  Json list = Json::array();
  for (int c = 0; c < charts; ++c)
    list.push_back({{"id", c}, {"title", "Grafik " + std::to_string(c + 1)},
                    {"json", {{"data", Json::array({{{"type", "scatter"}, {"mode", "lines+markers"}, {"x", x}, {"y", y}}})},
                              {"layout", {{"title", {{"text", "Grafik " + std::to_string(c + 1)}}}}}}}});
  return {{"display_name", display_name}, {"grouped_data", Json::array({{{"name", "Satış"}, {"charts", list}}})}};
}

class ReportRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    test_support::put_file(base.path / "config" / "company_profile.json",
                           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    fs::create_directories(base.path / "reports");
  }

  void start(std::vector<std::string> env = {}) {
    env.insert(env.end(), {"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                          "VEXORANT_INITIAL_ADMIN_PASSWORD=" + std::string(kAdminPassword),
                                          "VEXORANT_REPORT_DIR=" + (base.path / "reports").string(), "PORT=0"});
    child = std::make_unique<Child>(base.path, std::vector<std::string>{}, env);
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    admin = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(admin.empty()) << child->console();
  }

  std::string user_session(const std::string& code) {
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", code}, {"customer_display_name", code},
                                            {"password", code + "-pass-1"}, {"role", "user"}, {"allowed_subjects", "1"}}));
    EXPECT_LT(added.status, 400) << added.body;
    return sign_in(port, code, code + "-pass-1");
  }

  Reply post_json(const std::string& path, const Json& body, const std::string& cookie) {
    return exchange(port, "POST", path, cookie, "application/json", body.dump());
  }
  Reply post_form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
                  const std::string& cookie) {
    return exchange(port, "POST", path, cookie, "application/x-www-form-urlencoded", form_text(fields));
  }

  static constexpr const char* kAdminPassword = "admin-pass-1";
  test_support::TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
  std::string admin;
};

// Every report route refuses a text field past 10,000 characters with 400 naming the field, in
// the reader's language, and draws nothing.
TEST_F(ReportRendering, OverlongReportTextsAreRefusedNamingTheField) {
  dashboard_fixture(base.path);
  start();
  const std::string user = user_session("ayse");
  const std::string overlong(10'001, 'x');
  const std::string longest_turkish = [] {
    std::string s;
    for (int i = 0; i < 10'000; ++i) s += "ş";  // 10,000 characters in 20,000 bytes
    return s;
  }();
  Json long_group = heavy_slideshow(1, "Firma");
  long_group["grouped_data"][0]["name"] = overlong;
  Json long_title = heavy_slideshow(1, "Firma");
  long_title["grouped_data"][0]["charts"][0]["title"] = overlong;
  Json long_stat = {{"grouped_data", Json::array({{{"name", "G"}, {"stats", Json::array({{{"title", "t"}, {"value", overlong}}})}}})}};
  struct Case {
    const char* path;
    std::string body;
    bool json;
    const char* field;
  };
  const std::vector<Case> cases = {
      {"/export_pdf_slideshow", Json{{"display_name", overlong}}.dump(), true, "display_name"},
      {"/export_pdf_favorites", long_group.dump(), true, "grouped_data[0].name"},
      {"/send_email_slideshow", Json{{"email", "a@vexorant.test"}, {"display_name", overlong}}.dump(), true, "display_name"},
      {"/send_email_favorites", long_title.dump(), true, "grouped_data[0].charts[0].title"},
      {"/preview_email_slideshow", long_stat.dump(), true, "grouped_data[0].stats[0].value"},
      {"/export_dashboard_pdf/5", form_text({{"intro_text", overlong}}), false, "intro_text"},
      {"/send_dashboard_email/5", form_text({{"email", "a@vexorant.test"}, {"intro_text", overlong}}), false, "intro_text"},
      {"/export_favorites_pdf", form_text({{"intro_text", overlong}}), false, "intro_text"},
      {"/send_favorites_email", form_text({{"email", "a@vexorant.test"}, {"intro_text", overlong}}), false, "intro_text"},
  };
  for (const Case& c : cases) {
    const Reply r = exchange(port, "POST", c.path, user, c.json ? "application/json" : "application/x-www-form-urlencoded", c.body);
    EXPECT_EQ(r.status, 400) << c.path << " " << r.body.substr(0, 300);
    const Json answer = r.json();
    ASSERT_TRUE(answer.is_object()) << c.path << " " << r.body.substr(0, 300);
    EXPECT_EQ(answer["message"], std::string(c.field) + " alanı en fazla 10000 karakter olabilir.") << c.path;
  }
  // The limit counts characters, not bytes; an English session reads the English text.
  const Reply fits = post_form("/export_dashboard_pdf/5", {{"intro_text", longest_turkish}}, user);
  EXPECT_EQ(fits.status, 200) << fits.body.substr(0, 300);
  const Reply english = exchange(port, "GET", "/set_language/en", user);
  const std::size_t at = english.head.find("session=");
  ASSERT_NE(at, std::string::npos) << english.head;
  const std::string english_user = english.head.substr(at + 8, english.head.find_first_of(";\r", at) - at - 8);
  const Reply r = post_json("/export_pdf_slideshow", {{"display_name", overlong}}, english_user);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["message"], "The field display_name may hold at most 10000 characters.") << r.body.substr(0, 300);
}

// One user posts two reports with 2,000,000-character names and two slideshows at once; once
// both slideshows are drawing their charts, another user asks for a dashboard report. Its answer
// comes while both slideshows are still drawing, and the overlong reports are refused while
// they run: none of them waited for the slideshows. Shown by the order of the answers, which no
// load on the machine changes.
TEST_F(ReportRendering, OneUsersSlideshowsDoNotHoldAnotherUsersDashboardReport) {
  dashboard_fixture(base.path);
  start();
  const std::string heavy_user = user_session("ayse");
  const std::string other_user = user_session("veli");
  ASSERT_FALSE(heavy_user.empty());
  ASSERT_FALSE(other_user.empty());
  // Each slideshow draws one chart, then names itself in the log through a chart that cannot be
  // read, then draws sixteen more: many times the renderer jobs of the dashboard report.
  auto slideshow = [](const std::string& mark) {
    Json report = heavy_slideshow(17, "Firma", 1000);
    Json& charts = report["grouped_data"][0]["charts"];
    charts.insert(charts.begin() + 1, Json{{"id", mark}, {"title", mark}, {"json", "{not a figure"}});
    return report;
  };
  const Json overlong = heavy_slideshow(1, std::string(2'000'000, 'x'));

  // Alone first, so that the renderers are up.
  const Reply warm = post_form("/export_dashboard_pdf/5", {{"intro_text", "<p>Giriş</p>"}}, other_user);
  ASSERT_EQ(warm.status, 200) << warm.body.substr(0, 300) << child->console();
  ASSERT_TRUE(warm.body.starts_with("%PDF"));

  std::atomic<int> answered{0};
  struct Sent {
    Reply reply;
    int order = 0;  // 1 for the first answer to arrive
  };
  std::vector<Sent> heavy(4);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < heavy.size(); ++i)
    senders.emplace_back([&, i] {
      heavy[i].reply = post_json("/export_pdf_slideshow", i < 2 ? overlong : slideshow("underway-" + std::to_string(i)),
                                 heavy_user);
      heavy[i].order = ++answered;
    });
  // Both slideshows are past their first chart before the other user asks.
  auto drawing = [&] {
    const std::string console = child->console();
    return console.find("(ID: underway-2)") != std::string::npos && console.find("(ID: underway-3)") != std::string::npos;
  };
  for (const auto give_up = Clock::now() + std::chrono::minutes(3); !drawing() && Clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool both_drawing = drawing();
  Sent report;
  report.reply = post_form("/export_dashboard_pdf/5", {{"intro_text", "<p>Giriş</p>"}}, other_user);
  report.order = ++answered;
  for (auto& t : senders) t.join();

  ASSERT_TRUE(both_drawing) << child->console();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(heavy[i].reply.status, 400) << heavy[i].reply.body.substr(0, 300);
    EXPECT_EQ(heavy[i].reply.json()["message"], "display_name alanı en fazla 10000 karakter olabilir.");
    EXPECT_LT(heavy[i].order, std::min(heavy[2].order, heavy[3].order)) << "an overlong report waited for a slideshow";
  }
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(heavy[i].reply.status, 200) << heavy[i].reply.body.substr(0, 300);
    EXPECT_EQ(heavy[i].reply.json()["success"], true);
  }
  ASSERT_EQ(report.reply.status, 200) << report.reply.body.substr(0, 300);
  EXPECT_TRUE(report.reply.body.starts_with("%PDF"));
  EXPECT_LT(report.order, std::min(heavy[2].order, heavy[3].order))
      << "the dashboard report waited behind the other user's slideshows";
}

// The report mail routes send one message to every address of a recipient field: a text of
// addresses separated by commas or semicolons, or a JSON list. A field or an address too long to
// be one is refused with 400 naming the field, and nothing is sent.
TEST_F(ReportRendering, ReportMailReachesEveryRecipientAtTheSink) {
  const auto sink = vx::testing::smtp_sink();
  ASSERT_TRUE(sink) << vx::testing::missing_smtp_sink_message();
  dashboard_fixture(base.path);
  put_loose_layout_dashboard(base.path);
  test_support::put_file(base.path / "config" / "smtp_config.json",
                         Json{{"smtp_server", sink->host}, {"smtp_port", sink->port}, {"from_email", sink->user},
                              {"from_password", sink->password}}
                             .dump());
  start({"VEXORANT_SMTP_CA_FILE=" + sink->ca_file});
  const std::string tag = std::to_string(::getpid());
  auto address = [&](int row, const char* who) { return std::string(who) + "-" + std::to_string(row) + "-" + tag + "@vexorant.test"; };
  const std::string huge(100'000, 'a');
  struct Case {
    const char* path;
    bool json;
    Json email;  // the field's value; "{ali}" and "{veli}" stand for the row's two addresses
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/send_dashboard_email/5", false, "{ali}, {veli}", 200, "Email başarıyla gönderildi"},
      {"/send_dashboard_email/5", false, " {ali} ;{veli}; ", 200, "Email başarıyla gönderildi"},
      // Layout values that are no whole numbers are read as the defaults, as the layout sanitiser reads them.
      {"/send_dashboard_email/7", false, "{ali}, {veli}", 200, "Email başarıyla gönderildi"},
      {"/send_email_slideshow", true, Json::array({"{ali}", "{veli}"}), 200, "Email başarıyla gönderildi"},
      {"/send_email_favorites", true, "{ali};{veli}", 200, "Email başarıyla gönderildi"},
      {"/send_dashboard_email/5", false, huge + "@vexorant.test", 400, "email alanı en fazla 10000 karakter olabilir."},
      {"/send_email_slideshow", true, huge + "@vexorant.test", 400, "email alanı en fazla 10000 karakter olabilir."},
      {"/send_email_slideshow", true, Json::array({"{ali}", 7}), 400, "email alanı bir adres ya da adres listesi olmalıdır."},
      {"/send_dashboard_email/5", false, "{ali}, " + std::string(300, 'b') + "@vexorant.test", 400,
       "email alanındaki bir adres en fazla 254 karakter olabilir."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string ali = address(static_cast<int>(i), "ali"), veli = address(static_cast<int>(i), "veli");
    auto fill = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{ali}", ali}, {"{veli}", veli}})
        if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
      return text;
    };
    Json email = c.email;
    if (email.is_string()) email = fill(email.get<std::string>());
    if (email.is_array())
      for (Json& item : email)
        if (item.is_string()) item = fill(item.get<std::string>());
    const Reply r = c.json ? post_json(c.path, {{"email", email}, {"grouped_data", Json::array()}}, admin)
                           : post_form(c.path, {{"email", email.get<std::string>()}, {"intro_text", "<p>Merhaba</p>"}}, admin);
    SCOPED_TRACE(std::to_string(i) + " " + c.path);
    EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
    EXPECT_EQ(r.json()["message"], c.message) << r.body.substr(0, 300);
    EXPECT_EQ(r.body.find("Out of memory"), std::string::npos);
    const auto to_ali = sink->messages_to(ali), to_veli = sink->messages_to(veli);
    if (c.status != 200) {
      EXPECT_TRUE(to_ali.empty() && to_veli.empty()) << "a refused request sent mail";
      continue;
    }
    ASSERT_EQ(to_ali.size(), 1u);
    ASSERT_EQ(to_veli.size(), 1u);
    EXPECT_EQ(to_ali[0], to_veli[0]) << "one message to both";
    const Json mail = vx::testing::read_mail(to_ali[0]);
    EXPECT_EQ(mail["envelope"]["rcpt_tos"], Json::array({ali, veli}));
    EXPECT_EQ(mail["to"], ali + ", " + veli);
  }
}

// User markup in a dashboard report: the introduction's link prints its text and address, the
// HTML widget's table prints as a table of its cells, its quotation as a paragraph, its data:
// picture is placed; no tag reaches the text. A pivot beside a grid keeps its values whole.
TEST_F(ReportRendering, UserMarkupInTheDashboardReportPrintsNoTags) {
  dashboard_fixture(base.path);
  put_html_widget(base.path);
  start();
  const Reply r = post_form("/export_dashboard_pdf/6",
                            {{"intro_text", R"(<p>Bkz. <a href="https://example.com/rapor">rapor sayfası</a></p>)"},
                             {"intro_merge_with_next", "1"}},
                            admin);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300) << child->console();
  ASSERT_TRUE(r.body.starts_with("%PDF"));
  const fs::path pdf = base.path / "report.pdf";
  std::ofstream(pdf, std::ios::binary) << r.body;
  const std::string text = test_support::command_output("pdftotext -layout '" + pdf.string() + "' -");
  std::string flat;  // white space runs as one blank
  for (char ch : text) {
    const bool space = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\f';
    if (!space) flat.push_back(ch);
    else if (!flat.empty() && flat.back() != ' ') flat.push_back(' ');
  }
  struct Case {
    const char* what;
    std::string expected;
  };
  const std::vector<Case> present = {
      {"a link's text and address", "Bkz. rapor sayfası (https://example.com/rapor)"},
      {"a link in a widget", "Ayrıntı: ayrıntı sayfası (https://example.com/ayrinti)"},
      {"a table's header cells", "Bölge Hedef"},
      {"a table's row", "Kuzey 120"},
      {"a quotation's text", "Yıl sonu hedefi aşıldı."},
      {"the pivot's values whole, in the Turkish session's marks", "3.457,50"},
  };
  for (const Case& c : present) EXPECT_NE(flat.find(c.expected), std::string::npos) << c.what << "\n" << text;
  for (const char* tag : {"<p>", "</p>", "<a ", "</a>", "<table", "<tr>", "<td>", "<th>", "<blockquote>", "<img", "&lt;", "<b>"})
    EXPECT_EQ(text.find(tag), std::string::npos) << tag << "\n" << text;
  EXPECT_EQ(flat.find("3.4..."), std::string::npos) << "a pivot value was cut\n" << text;
  // The picture is drawn: pdfimages lists it (the report has no chart).
  const std::string images = test_support::command_output("pdfimages -list '" + pdf.string() + "'");
  EXPECT_NE(images.find(" image "), std::string::npos) << images;
  EXPECT_EQ(flat.find("yeşil kare"), std::string::npos) << "the picture was reduced to its text";
}

// A grid that asks for a million rows of a million-row dataset shows the first 1,000 with the
// line that says so, read with a LIMIT: the server grows by less than a gigabyte (VmHWM from its
// start over its size before the report). A limit with blanks around it reads as its number.
// The pivot endpoint over 100,000 groups answers its first 5,000 cells.
TEST_F(ReportRendering, AGridOfAMillionRowsShowsItsFirstThousandWithinAGigabyte) {
  million_rows_fixture(base.path);
  start();
  const std::uint64_t before_kib = status_kib(child->pid(), "VmRSS:");
  const Clock::time_point t0 = Clock::now();
  const Reply r = exchange(port, "GET", "/export_dashboard_pdf/9", admin);
  const double seconds = seconds_since(t0);
  const std::uint64_t peak_kib = status_kib(child->pid(), "VmHWM:");
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300) << child->console();
  ASSERT_TRUE(r.body.starts_with("%PDF"));
  const fs::path pdf = base.path / "grid.pdf";
  std::ofstream(pdf, std::ios::binary) << r.body;
  const std::string text = test_support::command_output("pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_EQ(md5_lines(text), 1000u);
  EXPECT_NE(text.find("1.000.000 satırın ilk 1.000 satırı"), std::string::npos) << text.substr(text.size() > 400 ? text.size() - 400 : 0);
  const std::uint64_t grown_mib = peak_kib > before_kib ? (peak_kib - before_kib) / 1024 : 0;
  EXPECT_LT(grown_mib, 1024u) << "peak " << peak_kib / 1024 << " MiB";
  std::printf("grid of 1,000,000 rows: RSS before %llu MiB, peak %llu MiB (+%llu), %.1f s\n",
              static_cast<unsigned long long>(before_kib / 1024), static_cast<unsigned long long>(peak_kib / 1024),
              static_cast<unsigned long long>(grown_mib), seconds);

  const Reply seven = exchange(port, "GET", "/export_dashboard_pdf/10", admin);
  ASSERT_EQ(seven.status, 200) << seven.body.substr(0, 300);
  std::ofstream(pdf, std::ios::binary | std::ios::trunc) << seven.body;
  const std::string seven_text = test_support::command_output("pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_EQ(md5_lines(seven_text), 7u) << seven_text;
  EXPECT_EQ(seven_text.find("satırın ilk"), std::string::npos) << seven_text;

  const Reply pivot = exchange(port, "GET", "/api/get_pivot_data?etl_id=big&rows=%5B%22g%22%5D&cols=%5B%22half%22%5D", admin);
  ASSERT_EQ(pivot.status, 200) << pivot.body.substr(0, 300);
  const Json cells = pivot.json();
  std::size_t n = 0;
  for (auto it = cells["data"].begin(); it != cells["data"].end(); ++it) n += it.value().size();
  EXPECT_EQ(n, 5000u);
  EXPECT_EQ(cells["rows"].size(), 5000u);
}

}  // namespace
}  // namespace vx::server::testing
