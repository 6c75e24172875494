// The dashboard page through the built server: an installation with thousands of dashboards
// sends a page of about the size one with twenty sends (its switch lists the first dashboards and
// links to the full list, which comes a page at a time), and the full list refuses hostile asks.
#include "app/server/server_child.h"
#include "platform/json/json.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace vx::server::testing {
namespace {

using json::Json;
using test_support::TempDir;

constexpr const char* kPassword = "admin-pass-1";

// Subject 1 with four charts, `dashboards` dashboards "1" ... of four chart widgets each, and the
// default dashboard "bench" last.
void write_installation(const child_fs::path& config, int dashboards) {
  test_support::put_file(config / "company_profile.json",
                         R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  test_support::put_file(config / "subjects.json", R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true, "etl": []}]})");
  Json charts = Json::array();
  for (int c = 1; c <= 4; ++c)
    charts.push_back({{"id", c}, {"title", "Grafik " + std::to_string(c)}, {"subject_id", 1}, {"chart_type", "bar"}});
  test_support::put_file(config / "charts_config.json", Json{{"charts", charts}}.dump());
  auto layout = [] {
    Json widgets = Json::array();
    for (int w = 0; w < 4; ++w)
      widgets.push_back({{"id", "w" + std::to_string(w)}, {"x", (w % 2) * 6}, {"y", (w / 2) * 4}, {"w", 6}, {"h", 4},
                         {"data-widget-type", "Chart"}, {"data-chart-id", "system_" + std::to_string(w + 1)}});
    return widgets;
  };
  Json boards = Json::array();
  for (int d = 1; d <= dashboards; ++d)
    boards.push_back({{"id", std::to_string(d)}, {"name", "Pano " + std::to_string(d)}, {"subject_id", 1}, {"layout", layout()}});
  boards.push_back({{"id", "bench"}, {"name", "Ölçüm panosu"}, {"subject_id", 1}, {"is_default", true}, {"layout", layout()}});
  test_support::put_file(config / "dashboards.json", boards.dump());
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(DashboardPageSize, ThousandsOfDashboardsCostThePageNoMoreThanItShows) {
  ASSERT_TRUE(child_fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  struct Base {
    int dashboards;
    std::size_t bytes = 0;
  } bases[] = {{20}, {4000}};
  for (Base& b : bases) {
    SCOPED_TRACE(std::to_string(b.dashboards) + " dashboards");
    TempDir dir;
    write_installation(dir.path / "config", b.dashboards);
    Child server(dir.path, {},
                 {"VEXORANT_BASE_DIR=" + dir.path.string(), "PORT=0", "VEXORANT_ENV=production",
                  std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kPassword});
    const int port = server.wait_for_port();
    ASSERT_NE(port, 0) << server.console();
    const std::string cookie = sign_in(port, "admin", kPassword);
    ASSERT_FALSE(cookie.empty()) << server.console();
    const Reply page = exchange(port, "GET", "/dashboard/bench", cookie);
    ASSERT_EQ(page.status, 200) << page.body.substr(0, 500);
    b.bytes = page.body.size();
    auto holds = [&page](const std::string& text) { return page.body.find(text) != std::string::npos; };
    EXPECT_TRUE(holds("data-vx-dashboard-id=\"bench\""));
    EXPECT_TRUE(holds("href=\"/dashboard/20\""));
    EXPECT_TRUE(holds("href=\"/dashboard/bench\"")) << "the shown one is listed after the first ones";
    if (b.dashboards == 20) {
      EXPECT_FALSE(holds("data-vx-dash-list")) << "every dashboard is in the switch: no full list";
      continue;
    }
    std::printf("dashboard page: %zu bytes with 20 dashboards, %zu with 4,000\n", bases[0].bytes, b.bytes);
    EXPECT_LE(b.bytes * 2, bases[0].bytes * 3) << "at most 1.5 times the bytes: " << bases[0].bytes << " and " << b.bytes;
    // The switch ends with the way to the others; none of them is in the page.
    EXPECT_TRUE(holds("Tüm panolar (4.001)"));
    EXPECT_TRUE(holds("data-vx-list-url=\"/api/dashboard_menu\""));
    for (const char* later : {"href=\"/dashboard/21\"", "href=\"/dashboard/4000\"", "Pano 3999"})
      EXPECT_FALSE(holds(later)) << later;

    // The full list, a page at a time and searched.
    Json list = exchange(port, "GET", "/api/dashboard_menu?page=2", cookie).json();
    ASSERT_TRUE(list.is_object());
    EXPECT_EQ(list["total"], 4001);
    EXPECT_EQ(list["pages"], 81);
    EXPECT_EQ(list["page_text"], "Sayfa 2 / 81");
    EXPECT_EQ(list["found_text"], "4.001 pano");
    EXPECT_EQ(list["dashboards"].size(), 50u);
    EXPECT_EQ(list["dashboards"].empty() ? Json() : list["dashboards"][0], Json::parse(R"({"id": "51", "name": "Pano 51"})"));
    list = exchange(port, "GET", "/api/dashboard_menu?q=%20pano%203999%20", cookie).json();
    ASSERT_TRUE(list.is_object());
    EXPECT_EQ(list["total"], 1);
    EXPECT_EQ(list["dashboards"][0]["id"], "3999");
    list = exchange(port, "GET", "/api/dashboard_menu?q=%C3%96L%C3%87%C3%9CM", cookie).json();  // "ÖLÇÜM"
    ASSERT_TRUE(list.is_object());
    EXPECT_EQ(list["dashboards"], Json::parse(R"([{"id": "bench", "is_default": true, "name": "Ölçüm panosu"}])"));
    // Bytes that are no text are read as the replacement character: nothing is found.
    list = exchange(port, "GET", "/api/dashboard_menu?q=%FF%FE", cookie).json();
    ASSERT_TRUE(list.is_object());
    EXPECT_EQ(list["total"], 0);

    // The designer's list, a page of it, and the whole list to a caller that asks for no page.
    list = exchange(port, "GET", "/api/dashboards?include_templates=1&page=81", cookie).json();
    ASSERT_TRUE(list.is_object());
    EXPECT_EQ(list["dashboards"], Json::parse(R"([{"id": "bench", "is_default": true, "name": "Ölçüm panosu", "widget_count": 4}])"));
    EXPECT_EQ(exchange(port, "GET", "/api/dashboards", cookie).json().size(), 4001u);

    // Hostile asks of every paged list get 400 with the reason in the reader's language; a
    // stranger gets 401.
    const struct {
      std::string path;
      const char* message;
    } refused[] = {
        {"/api/dashboard_menu?q=" + std::string(201, 'a'), "q alanı en fazla 200 karakter olabilir."},
        {"/api/dashboard_menu?page=0", "page alanı en az 1 olan bir tam sayı olmalıdır."},
        {"/api/dashboard_menu?page=-3", "page alanı en az 1 olan bir tam sayı olmalıdır."},
        {"/api/dashboard_menu?page=abc", "page alanı bir tam sayı olmalıdır."},
        {"/api/dashboard_menu?page=1e99", "page alanı bir tam sayı olmalıdır."},
        {"/api/dashboard_menu?page=99999999999999999999999", "page alanı bir tam sayı olmalıdır."},
        {"/api/dashboard_menu?page=%00", "page alanı bir tam sayı olmalıdır."},
        {"/api/dashboards?page=0", "page alanı en az 1 olan bir tam sayı olmalıdır."},
        {"/api/dashboards?include_templates=1&page=%FF", "page alanı bir tam sayı olmalıdır."},
        {"/api/dashboards?q=" + std::string(201, 'a'), "q alanı en fazla 200 karakter olabilir."},
        {"/api/chart_menu?page=-1", "page alanı en az 1 olan bir tam sayı olmalıdır."},
        {"/api/chart_menu?q=abc&page=2.5", "page alanı bir tam sayı olmalıdır."},
        {"/api/chart_menu?q=" + repeated("%C3%9C", 201), "q alanı en fazla 200 karakter olabilir."},
        {"/api/chart_menu?refs=" + std::string(4001, ','), "refs alanı en fazla 4000 karakter olabilir."},
        {"/manage_charts?page=0", "page alanı en az 1 olan bir tam sayı olmalıdır."},
        {"/manage_charts?q=" + std::string(201, 'a'), "q alanı en fazla 200 karakter olabilir."},
    };
    for (const auto& r : refused) {
      const Reply answer = exchange(port, "GET", r.path, cookie);
      EXPECT_EQ(answer.status, 400) << r.path.substr(0, 80) << ": " << answer.body;
      const Json body = answer.json();
      EXPECT_EQ(body.is_object() ? body.value("message", "") : "", r.message) << r.path.substr(0, 80) << ": " << answer.body;
    }
    EXPECT_EQ(exchange(port, "GET", "/api/chart_menu?q=" + repeated("%C3%9C", 200), cookie).status, 200) << "characters are counted, not bytes";
    // References that name nothing are no error: they find nothing.
    for (const char* refs : {"%FF%FE", "system_%00", "user_,,system_", "system_../1"}) {
      const Reply answer = exchange(port, "GET", std::string("/api/chart_menu?refs=") + refs, cookie);
      EXPECT_EQ(answer.status, 200) << refs;
      EXPECT_EQ(answer.json(), Json::parse(R"({"charts": []})")) << refs;
    }
    for (const char* path : {"/api/dashboard_menu", "/api/dashboards?page=1", "/api/chart_menu?refs=system_1"})
      EXPECT_EQ(exchange(port, "GET", path, "").status, 401) << path;
    EXPECT_TRUE(server.running()) << server.console();
  }
}

}  // namespace
}  // namespace vx::server::testing
