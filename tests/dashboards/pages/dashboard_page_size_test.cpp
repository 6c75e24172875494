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

    // Hostile asks get 400 with the reason in the reader's language; a stranger gets 401.
    const struct {
      std::string query;
      const char* message;
    } refused[] = {
        {"?q=" + std::string(201, 'a'), "q alanı en fazla 200 karakter olabilir."},
        {"?page=0", "page alanı en az 1 olan bir tam sayı olmalıdır."},
        {"?page=-3", "page alanı en az 1 olan bir tam sayı olmalıdır."},
        {"?page=abc", "page alanı bir tam sayı olmalıdır."},
        {"?page=1e99", "page alanı bir tam sayı olmalıdır."},
        {"?page=99999999999999999999999", "page alanı bir tam sayı olmalıdır."},
        {"?page=%00", "page alanı bir tam sayı olmalıdır."},
    };
    for (const auto& r : refused) {
      const Reply answer = exchange(port, "GET", "/api/dashboard_menu" + r.query, cookie);
      EXPECT_EQ(answer.status, 400) << r.query << ": " << answer.body;
      const Json body = answer.json();
      EXPECT_EQ(body.is_object() ? body.value("message", "") : "", r.message) << r.query << ": " << answer.body;
    }
    EXPECT_EQ(exchange(port, "GET", "/api/dashboard_menu", "").status, 401);
    EXPECT_TRUE(server.running()) << server.console();
  }
}

}  // namespace
}  // namespace vx::server::testing
