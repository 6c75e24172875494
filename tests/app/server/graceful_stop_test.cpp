// A stop through the built server: requests under way when SIGTERM comes finish and their
// answers reach their clients; a request that cannot finish within the stop's wait is answered
// 503; a task the stop ended answers "failed" with the reason after the restart.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/fixture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <regex>
#include <thread>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kPassword = "admin-pass-1";
constexpr int kCharts = 8;

// A base folder with one subject whose dataset e1 (table etl_1_sales) holds `rows` rows, and
// charts system_1 to system_8 on it, each summing another column per region.
class ChartSite {
 public:
  explicit ChartSite(std::int64_t rows) : base(own.path / "base") {
    fs::create_directories(base);
    store::set_store_base_dir(base.string());
    {
      auto conn = store::get_connection(false);
      std::string columns;
      for (int c = 1; c <= kCharts; ++c) columns += ", (range * " + std::to_string(c) + ") % 1000 AS m" + std::to_string(c);
      conn->execute("CREATE TABLE etl_1_sales AS SELECT range AS id, 'r' || (range % 50) AS region" + columns +
                    " FROM range(" + std::to_string(rows) + ")");
      store::_safe_close_connection(conn);
    }
    store::close_thread_connection();
    store::release_store_database();
    store::set_store_base_dir(std::nullopt);
    const fs::path config = base / "config";
    put_file(config / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    put_file(config / "subjects.json",
             json::dumps(Json{{"subjects", {{{"id", 1}, {"name", "S"}, {"enabled", true}, {"queries", Json::array()},
                                              {"etl", {{{"id", "e1"}, {"name", "D"}, {"duckdb_table", "etl_1_sales"},
                                                        {"row_count", rows}, {"steps", Json::array()}}}}}}}}));
    Json charts = Json::array();
    for (int c = 1; c <= kCharts; ++c)
      charts.push_back({{"id", c},
                        {"title", "C" + std::to_string(c)},
                        {"chart_type", "bar"},
                        {"subject_id", 1},
                        {"etl_id", "e1"},
                        {"metric_spec", {{"chart_family", "bar"}, {"x_dimension", "region"},
                                         {"measures", {{{"column", "m" + std::to_string(c)}, {"aggregation", "median"}}}}}}});
    put_file(config / "charts_config.json", json::dumps(Json{{"charts", charts}}));
    // An empty SQLite database as source c1: queries make their own rows.
    const fs::path source = base / "DataSet" / "uploads" / "gen.db";
    put_file(source, "");
    put_file(config / "db_config.json",
             json::dumps(Json{{"sqlite", {{"total_connections", 1},
                                          {"connections", {{{"id", "c1"}, {"name", "gen"}, {"database", source.string()}}}}}}}));
  }

  std::unique_ptr<Child> start(const std::string& stop_wait_s) const {
    return std::make_unique<Child>(console.path, std::vector<std::string>{},
                                   std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.string(), "PORT=0",
                                                            "VEXORANT_ENV=production", "VEXORANT_STOP_WAIT_S=" + stop_wait_s,
                                                            "VEXORANT_HEAVY_REQUESTS=16", "VEXORANT_SOURCE_TIMEOUT_S=60",
                                                            std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kPassword});
  }

  TempDir own, console;
  fs::path base;
};

// A package of one subject with a chart and a dashboard on it, installed with no source.
std::string small_package() {
  return json::dumps(Json{
      {"package",
       {{"manifest", {{"manifest_version", 1}, {"app_id", "stop_app"}, {"app_name", "Stop"}, {"version", "1.0"}}},
        {"subject", {{"name", "Paket"}}},
        {"charts", {{{"chart_key", "k1"}, {"title", "P1"}, {"chart_type", "bar"}}}},
        {"dashboards", {{{"dashboard_key", "d1"}, {"name", "PD"},
                         {"layout", {{{"id", "w1"}, {"data-widget-type", "Chart"}, {"data-chart-key", "k1"}}}}}}}}}});
}

// How many "[RequestTiming] <method> <path> -> <status>" lines the log holds, by request.
std::map<std::string, int> logged_answers(const std::string& console) {
  static const std::regex timing(R"(\[RequestTiming\] (\S+ \S+) -> (\d+))");
  std::map<std::string, int> out;
  for (auto it = std::sregex_iterator(console.begin(), console.end(), timing); it != std::sregex_iterator(); ++it)
    ++out[(*it)[1].str() + " " + (*it)[2].str()];
  return out;
}

std::string after_stop(const std::string& console) {
  const std::size_t at = console.find("[Shutdown] Stopping the server");
  return at == std::string::npos ? std::string() : console.substr(at);
}

TEST(GracefulStop, EveryAnswerTheServerGaveReachesItsClient) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  ChartSite site(6000000);
  const struct {
    const char* stop_wait_s;
    int status;  // what the requests still under way at the signal are answered
  } cases[] = {{"60", 200}, {"0", 503}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("VEXORANT_STOP_WAIT_S=") + c.stop_wait_s);
    auto child = site.start(c.stop_wait_s);
    const int port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string cookie = sign_in(port, "admin", kPassword);
    ASSERT_FALSE(cookie.empty()) << child->console();
    const Reply warm = exchange(port, "GET", "/api/get_chart_data/system_1", cookie);
    ASSERT_EQ(warm.status, 200) << warm.body.substr(0, 300);
    // An idle kept-alive connection does not hold the stop up.
    KeepAliveClient idle(port);
    ASSERT_EQ(idle.get("/login"), 200);

    // The request lines are written after the answers: the console is taken once those of the
    // requests so far are in it.
    for (int i = 0; i < 3000 && child->console().find("[RequestTiming] GET /login -> 200") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string before = child->console();
    // Every request is sent whole before the signal; the answers are read while the server stops.
    std::vector<std::pair<std::string, std::future<Reply>>> asked;
    for (int n = 1; n <= kCharts; ++n) {
      const std::string path = "/api/get_chart_data/system_" + std::to_string(n);
      asked.emplace_back("GET " + path, std::async(std::launch::async, read_reply, send_request(port, "GET", path, cookie)));
    }
    asked.emplace_back("POST /erp_apps/api/import_package",
                       std::async(std::launch::async, read_reply,
                                  send_request(port, "POST", "/erp_apps/api/import_package", cookie, "application/json",
                                               small_package())));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    child->signal(SIGTERM);
    EXPECT_EQ(exit_code(child->wait()), 0);

    std::map<std::string, int> received;
    int with_status = 0;
    for (auto& [request, reply] : asked) {
      const Reply r = reply.get();
      if (r.status != 0) ++received[request + " " + std::to_string(r.status)];
      if (r.status == c.status) ++with_status;
    }
    std::string seen;
    for (const auto& [what, n] : received) seen += what + " x" + std::to_string(n) + "\n";
    if (c.status == 200) EXPECT_EQ(with_status, kCharts + 1) << seen;
    else EXPECT_GT(with_status, 0) << seen;
    const std::string console = child->console().substr(before.size());
    std::map<std::string, int> logged = logged_answers(console);
    logged.erase("GET /login 200");
    EXPECT_EQ(received, logged) << console;
    // The stop came while they ran: some were answered after it.
    EXPECT_FALSE(logged_answers(after_stop(console)).empty()) << console;
  }
}

TEST(GracefulStop, ARequestThatCannotFinishInTimeIsAnswered503) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  ChartSite site(10);
  auto child = site.start("1");
  const int port = child->wait_for_port();
  ASSERT_NE(port, 0) << child->console();
  ASSERT_FALSE(child->wait_until_serving(port, "/login").empty()) << child->console();
  // A body that never arrives whole: the request stays under way until the wait runs out.
  const int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  const std::string head = "POST /erp_apps/api/import_package HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: 1000\r\n\r\n{\"package\": ";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  child->signal(SIGTERM);
  std::string raw;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_EQ(exit_code(child->wait()), 0);
  EXPECT_EQ(raw.substr(0, 12), "HTTP/1.1 503") << raw;
  EXPECT_THAT(raw, HasSubstr("Connection: close"));
  EXPECT_THAT(child->console(), HasSubstr("[Shutdown] POST /erp_apps/api/import_package -> 503")) << child->console();
  // The request log holds the answer the client had (beside the probes of the start-up).
  std::map<std::string, int> logged = logged_answers(child->console());
  logged.erase("GET /login 200");
  EXPECT_EQ(logged, (std::map<std::string, int>{{"POST /erp_apps/api/import_package 503", 1}})) << child->console();
}

TEST(GracefulStop, AHandlerStillRunningPastTheWaitIsAnswered503AndLeftBehind) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  ChartSite site(10);
  auto child = site.start("1");
  const int port = child->wait_for_port();
  ASSERT_NE(port, 0) << child->console();
  const std::string cookie = sign_in(port, "admin", kPassword);
  ASSERT_FALSE(cookie.empty()) << child->console();
  // Counting far on the source keeps the handler busy for many seconds.
  const Json run = {{"connection_id", "c1"},
                    {"sql_query", "SELECT COUNT(*) AS n FROM (WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r "
                                  "WHERE i < 2000000000) SELECT i FROM r)"}};
  auto reply = std::async(std::launch::async, [&] {
    return exchange(port, "POST", "/query_builder/execute", cookie, "application/json", run.dump());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopped_at = std::chrono::steady_clock::now();
  child->signal(SIGTERM);
  const Reply r = reply.get();
  EXPECT_EQ(exit_code(child->wait()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(20)) << "the stop waited for the handler";
  EXPECT_EQ(r.status, 503) << r.head << r.body;
  const std::string console = child->console();
  EXPECT_THAT(console, HasSubstr("[Shutdown] POST /query_builder/execute -> 503")) << console;
  EXPECT_THAT(console, HasSubstr("[Shutdown] 1 request(s) still running are left behind")) << console;
  // The handler never ended, yet the request log holds the 503 its client had.
  std::map<std::string, int> logged;
  for (const auto& [answer, n] : logged_answers(console))
    if (answer.starts_with("POST /query_builder/")) logged[answer] = n;
  EXPECT_EQ(logged, (std::map<std::string, int>{{"POST /query_builder/execute 503", 1}})) << console;
}

}  // namespace
}  // namespace vx::server::testing
