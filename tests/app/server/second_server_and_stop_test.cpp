// Two ways a server's writes could be lost or doubled, through the built server: a second
// server started on the live server's base folder (it must leave at once, having touched
// nothing), and a stop whose wait runs out while writes are under way (each write answers its
// own outcome, or 503 and is not stored, so that a retry never makes a duplicate).
#include "server_child.h"
#include "server_test_support.h"

#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/fixture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>
#include <vector>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "admin-pass-1";

// A package of one subject with a chart and a dashboard on it, installed with no source.
std::string package_named(const std::string& app_id) {
  return json::dumps(Json{
      {"package",
       {{"manifest", {{"manifest_version", 1}, {"app_id", app_id}, {"app_name", app_id}, {"version", "1.0"}}},
        {"subject", {{"name", "Paket " + app_id}}},
        {"charts", {{{"chart_key", "k1"}, {"title", "P1"}, {"chart_type", "bar"}}}},
        {"dashboards", {{{"dashboard_key", "d1"}, {"name", "PD " + app_id},
                         {"layout", {{{"id", "w1"}, {"data-widget-type", "Chart"}, {"data-chart-key", "k1"}}}}}}}}}});
}

class Site {
 public:
  Site() : base(own.path / "base") {
    test_support::put_file(base / "config" / "company_profile.json",
                           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  }
  std::unique_ptr<Child> start(const std::string& stop_wait_s, const fs::path& console_dir) const {
    return std::make_unique<Child>(console_dir, std::vector<std::string>{},
                                   std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.string(), "PORT=0",
                                                            "VEXORANT_ENV=production", "VEXORANT_STOP_WAIT_S=" + stop_wait_s,
                                                            std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kPassword});
  }
  // How many stored dashboards carry each name.
  std::map<std::string, int> dashboard_names() const {
    std::map<std::string, int> out;
    const fs::path file = base / "config" / "dashboards.json";
    if (!fs::exists(file)) return out;
    for (const Json& d : json::loads(os::read_file(file)))
      if (d.is_object() && d.contains("name") && d["name"].is_string()) ++out[d["name"].get<std::string>()];
    return out;
  }
  TempDir own, console, second_console;
  fs::path base;
};

int send_dashboard(int port, const std::string& cookie, const std::string& name) {
  return send_request(port, "POST", "/api/dashboards", cookie, "application/json", Json{{"name", name}}.dump(), 60);
}

int send_install(int port, const std::string& cookie, const std::string& app_id) {
  return send_request(port, "POST", "/erp_apps/api/import_package", cookie, "application/json", package_named(app_id), 60);
}

TEST(SecondServer, StartedOnALiveBaseItSaysSoAndExitsAndEverySaveAndInstallOfTheLiveOneSucceeds) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  Site site;
  auto live = site.start("60", site.console.path);
  const int port = live->wait_for_port();
  ASSERT_NE(port, 0) << live->console();
  const std::string cookie = sign_in(port, "admin", kPassword);
  ASSERT_FALSE(cookie.empty()) << live->console();
  // What only the live server may remove: a data studio session and a write under way.
  const fs::path session = site.base / "DataSet" / "temp" / "0123abcd-live.pkl";
  const fs::path in_flight = site.base / "config" / ".subjects.json.tmp-0123456789abcdef";
  test_support::put_file(session, "live session");
  test_support::put_file(in_flight, "{}");

  constexpr int kSaves = 60, kInstalls = 10;
  std::vector<std::future<int>> saves, installs;
  std::thread writer([&] {
    for (int i = 0; i < kSaves; ++i) {
      const std::string name = "D" + std::to_string(i);
      saves.push_back(std::async(std::launch::async, [=] { return read_reply(send_dashboard(port, cookie, name)).status; }));
      if (i % (kSaves / kInstalls) == 0) {
        const std::string app = "app" + std::to_string(i);
        installs.push_back(std::async(std::launch::async, [=] {
          const Reply r = read_reply(send_install(port, cookie, app));
          return r.status == 200 && r.json().value("success", false) ? 200 : r.status;
        }));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // The second server starts while the writes go on; it says why it stops and stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Child second(site.second_console.path, {}, {"VEXORANT_BASE_DIR=" + site.base.string(), "PORT=0", "VEXORANT_ENV=production"});
  const int second_status = second.wait();
  writer.join();
  EXPECT_EQ(exit_code(second_status), 1);
  EXPECT_THAT(second.console(), HasSubstr("another server is already running on the base folder " + site.base.string()));
  EXPECT_THAT(second.console(), Not(HasSubstr("Listening on")));

  int saved = 0, installed = 0;
  for (auto& s : saves) saved += s.get() == 201;
  for (auto& s : installs) installed += s.get() == 200;
  EXPECT_EQ(saved, kSaves) << live->console().substr(0, 4000);
  EXPECT_EQ(installed, kInstalls) << live->console().substr(0, 4000);
  EXPECT_TRUE(fs::exists(session));
  EXPECT_TRUE(fs::exists(in_flight));
  const std::map<std::string, int> names = site.dashboard_names();
  for (int i = 0; i < kSaves; ++i) EXPECT_EQ(names.count("D" + std::to_string(i)) ? names.at("D" + std::to_string(i)) : 0, 1) << i;
  live->signal(SIGTERM);
  EXPECT_EQ(exit_code(live->wait()), 0);
}

TEST(StopUnderWrites, WritesUnderWayWhenTheWaitRunsOutAnswerTheirOutcomeOr503AndARetryMakesNoDuplicate) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  Site site;
  constexpr int kSaves = 40, kInstalls = 8;
  std::map<std::string, int> answered;  // name -> status
  std::string stop_answer;
  {
    // No wait at all: the stop's wait has run out while the writes are still under way.
    auto child = site.start("0", site.console.path);
    const int port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string cookie = sign_in(port, "admin", kPassword);
    ASSERT_FALSE(cookie.empty()) << child->console();
    std::vector<std::pair<std::string, int>> sent;
    for (int i = 0; i < kSaves; ++i) sent.emplace_back("D" + std::to_string(i), send_dashboard(port, cookie, "D" + std::to_string(i)));
    for (int i = 0; i < kInstalls; ++i) sent.emplace_back("app" + std::to_string(i), send_install(port, cookie, "app" + std::to_string(i)));
    child->signal(SIGTERM);
    std::vector<std::pair<std::string, std::future<Reply>>> replies;
    for (auto& [name, fd] : sent) replies.emplace_back(name, std::async(std::launch::async, read_reply, fd));
    for (auto& [name, reply] : replies) {
      const Reply r = reply.get();
      answered[name] = r.status == 200 && !r.json().value("success", false) ? 500 : r.status;
      if (r.status == 503 && stop_answer.empty()) stop_answer = r.body;
    }
    EXPECT_EQ(exit_code(child->wait()), 0);
  }
  int refused = 0;
  std::string seen;
  for (const auto& [name, status] : answered) {
    seen += name + " " + std::to_string(status) + "\n";
    EXPECT_TRUE(status == 201 || status == 200 || status == 503) << name << " answered " << status;
    refused += status == 503;
  }
  EXPECT_GT(refused, 0) << "the wait ran out before every write was done:\n" << seen;
  // The stop's answer is the application's JSON, in the session's language (Turkish by default).
  EXPECT_EQ(json::loads(stop_answer).value("message", ""),
            "Sunucu şu anda isteği karşılayamıyor; isteğiniz işlenmedi. Lütfen biraz sonra tekrar deneyin.")
      << stop_answer;

  // What was answered done is stored once; what was answered 503 is not stored at all.
  const std::map<std::string, int> stored = site.dashboard_names();
  for (const auto& [name, status] : answered) {
    const bool install = name.rfind("app", 0) == 0;
    const std::string dashboard = install ? "PD " + name : name;
    const int copies = stored.count(dashboard) ? stored.at(dashboard) : 0;
    EXPECT_EQ(copies, status == 503 ? 0 : 1) << name << " answered " << status;
  }

  // Sent again after the restart, the refused writes are stored once each: no duplicate anywhere.
  auto child = site.start("60", site.console.path);
  const int port = child->wait_for_port();
  ASSERT_NE(port, 0) << child->console();
  const std::string cookie = sign_in(port, "admin", kPassword);
  for (const auto& [name, status] : answered) {
    if (status != 503) continue;
    const bool install = name.rfind("app", 0) == 0;
    const Reply r = read_reply(install ? send_install(port, cookie, name) : send_dashboard(port, cookie, name));
    EXPECT_LT(r.status, 300) << name << ": " << r.body.substr(0, 300);
  }
  for (const auto& [name, copies] : site.dashboard_names()) EXPECT_EQ(copies, 1) << name;
  EXPECT_EQ(site.dashboard_names().size(), static_cast<std::size_t>(kSaves + kInstalls));
  child->signal(SIGTERM);
  EXPECT_EQ(exit_code(child->wait()), 0);
}

}  // namespace
}  // namespace vx::server::testing
