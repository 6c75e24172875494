// A subject package install killed at any moment: after the next start-up, the files it writes
// (subjects, semantic models, charts, dashboards, the registry) are all as they were before, byte
// for byte, or all hold the whole install. Through the built server, killed with SIGKILL at 20
// moments spread over an install's duration.
#include "server_child.h"
#include "server_test_support.h"

#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/fixture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace vx::server::testing {
namespace {

// The counts one_whole_install_added expects back: an install that left 149 of the 150 charts, or
// 19 of the 20 dashboards, counts as torn.
constexpr int kEtls = 10, kCharts = 150, kDashboards = 20;
constexpr const char* kPassword = "admin-pass-1";

// The package: one query, its datasets with their semantic models, charts and dashboards.
Json package() {
  // The parts refer to each other by key, not by id: each dataset names query "q1", and each
  // semantic model and chart names a dataset "e0" to "e9". A key changed in one loop has to be
  // changed in the others too.
  Json etls = Json::array(), models = Json::array(), charts = Json::array(), dashboards = Json::array();
  for (int i = 0; i < kEtls; ++i) {
    const std::string key = "e" + std::to_string(i);
    etls.push_back({{"etl_key", key}, {"name", "Dataset " + key}, {"source_query_key", "q1"}, {"steps", Json::array()}});
    models.push_back({{"etl_key", key}, {"bundle", {{"profiles", {{{"profile_id", "default"}, {"name", "Varsayılan"}}}}}}});
  }
  // The remainder spreads the charts evenly over the datasets: with 150 charts and 10 datasets
  // each gets 15, and chart 149 goes to "e9".
  for (int i = 0; i < kCharts; ++i)
    charts.push_back({{"chart_key", "c" + std::to_string(i)},
                      {"title", "Chart " + std::to_string(i)},
                      {"chart_type", "bar"},
                      {"etl_key", "e" + std::to_string(i % kEtls)},
                      {"metric_spec", {{"x", "region"}, {"y", "amount"}, {"aggregation", "sum"}}}});
  for (int i = 0; i < kDashboards; ++i)
    dashboards.push_back({{"dashboard_key", "d" + std::to_string(i)}, {"name", "Board " + std::to_string(i)}, {"layout", Json::array()}});
  return Json{{"manifest", {{"manifest_version", 1}, {"app_id", "kill.test"}, {"name", "Kill"}, {"version", "1.0"}}},
              {"subject", {{"name", "Kill"}, {"description", ""}}},
              {"queries", {{{"query_key", "q1"}, {"name", "Q"}, {"sql", "SELECT 1 AS region, 2 AS amount"}}}},
              {"etls", etls},
              {"semantic_models", models},
              {"charts", charts},
              {"dashboards", dashboards}};
}

// The files an install writes, with their bytes.
using Files = std::map<std::string, std::string>;
// A file that does not exist gets no entry, so a store that an install creates makes the two maps
// differ just as changed bytes do. The test compares whole maps with ==, which covers names and
// contents together.
Files install_files(const fs::path& config) {
  Files out;
  for (const char* name : {"subjects.json", "charts_config.json", "dashboards.json", "erp_apps.json"})
    if (fs::exists(config / name)) out[name] = os::read_file(config / name);
  if (fs::exists(config / "semantic_models"))
    for (const auto& e : fs::directory_iterator(config / "semantic_models"))
      if (e.path().extension() != ".lock")  // the lock files other processes take, no content
        out["semantic_models/" + e.path().filename().string()] = os::read_file(e.path());
  return out;
}

// With a null `key` the document itself is the list, as in dashboards.json, which is a bare array.
// A file missing from the snapshot counts as an empty list, so a first install can be compared
// with a folder that had no registry yet.
Json list_of(const Files& files, const std::string& name, const char* key) {
  if (!files.count(name)) return Json::array();
  const Json doc = json::loads(files.at(name));
  return key && doc.is_object() ? doc.value(key, Json::array()) : doc;
}

// Empty when `after` is `before` with exactly one whole install added (every file before it kept
// as it was); else what is wrong.
std::string one_whole_install_added(const Files& before, const Files& after) {
  const Json apps_before = list_of(before, "erp_apps.json", "installed_apps"), apps = list_of(after, "erp_apps.json", "installed_apps");
  if (apps.size() != apps_before.size() + 1) return "no new registry record";
  // The registry record added last tells which subject this install made; the checks below measure
  // the new entries of the other stores against that id.
  const Json subject_id = apps.back()["subject_id"];
  auto added = [&](const std::string& name, const char* key, std::size_t n, bool by_subject) -> std::string {
    const Json old_list = list_of(before, name, key), new_list = list_of(after, name, key);
    if (new_list.size() != old_list.size() + n) return name + ": " + std::to_string(new_list.size() - old_list.size()) + " added";
    // Entries are compared index by index, so new ones are accepted only at the end of a list.
    // With 30000 charts before, indexes 0 to 29999 must be equal and 30000 to 30149 are the
    // install's.
    for (std::size_t i = 0; i < old_list.size(); ++i)
      if (new_list[i] != old_list[i]) return name + ": an earlier entry changed";
    // A subject carries the id itself, while charts, dashboards and registry records point to it
    // through "subject_id"; `by_subject` picks which of the two is read.
    for (std::size_t i = old_list.size(); i < new_list.size(); ++i)
      if (new_list[i][by_subject ? "subject_id" : "id"] != subject_id) return name + ": an entry of another subject";
    return {};
  };
  // All four stores are checked before the loop starts, and the first non-empty message in this
  // order is the one returned.
  for (const std::string& wrong : {added("erp_apps.json", "installed_apps", 1, true), added("subjects.json", "subjects", 1, false),
                                   added("charts_config.json", "charts", kCharts, true), added("dashboards.json", nullptr, kDashboards, true)})
    if (!wrong.empty()) return wrong;
  // The last subject is the new one: the check of subjects.json above has already proved that one
  // was added at the end with the id of the new registry record.
  const Json subject = list_of(after, "subjects.json", "subjects").back();
  std::size_t models = 0;
  // Semantic models are one file each rather than entries of a list: a file known from before must
  // keep its bytes, and the others are counted as new.
  for (const auto& [name, bytes] : after) {
    if (name.rfind("semantic_models/", 0) != 0) continue;
    if (before.count(name)) {
      if (before.at(name) != bytes) return name + " changed";
      continue;
    }
    ++models;
  }
  if (subject["etl"].size() != static_cast<std::size_t>(kEtls) || models != static_cast<std::size_t>(kEtls))
    return std::to_string(models) + " semantic models for " + std::to_string(subject["etl"].size()) + " datasets";
  // Equal counts alone would accept a model file under a wrong name, so the file named after each
  // dataset's id is looked up as well.
  for (const Json& etl : subject["etl"])
    if (!after.count("semantic_models/" + etl["id"].get<std::string>() + ".json")) return "a dataset without its semantic model";
  return {};
}

// The folders outlive any one server: every start() runs a new process on the same base folder, so
// a restarted server meets exactly what the killed one left on disk.
class InstallSite {
 public:
  InstallSite() {
    // Stores large enough that writing them takes a while, so that the kills land inside the
    // writes as well as before and after them.
    Json charts = Json::array(), dashboards = Json::array(), queries = Json::array();
    for (int i = 0; i < 30000; ++i)
      charts.push_back({{"id", i + 1}, {"title", "Existing chart " + std::to_string(i)}, {"chart_type", "line"}, {"subject_id", 1},
                        {"metric_spec", {{"x", "month"}, {"y", "total"}}}});
    for (int i = 0; i < 3000; ++i)
      dashboards.push_back({{"id", "board-" + std::to_string(i)}, {"name", "Existing"}, {"subject_id", 1}, {"layout", Json::array()}});
    // The queries sit inside the single subject, which makes subjects.json large too; charts and
    // dashboards fill only their own files.
    for (int i = 0; i < 30000; ++i) queries.push_back({{"id", "p" + std::to_string(i)}, {"name", "padding"}, {"sql", "SELECT 1"}});
    test_support::put_file(config() / "charts_config.json", json::dumps(Json{{"charts", charts}}));
    test_support::put_file(config() / "dashboards.json", json::dumps(dashboards));
    test_support::put_file(config() / "subjects.json",
                           json::dumps(Json{{"subjects", {{{"id", 1}, {"name", "S"}, {"queries", queries}, {"etl", Json::array()}}}}}));
    test_support::put_file(config() / "company_profile.json",
                           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  }
  fs::path config() const { return base.path / "config"; }
  // PORT=0 lets the system choose a free port, so a restart does not depend on the port of the
  // killed server being free again. The caller has to ask the new child for its port after each
  // start.
  std::unique_ptr<Child> start() const {
    return std::make_unique<Child>(console.path, std::vector<std::string>{},
                                   std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0",
                                                            "VEXORANT_ENV=production",
                                                            std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kPassword});
  }
  TempDir base, console;
};

// Written out by hand because the test must send the request and go on without waiting for the
// answer. Content-Length is the size in bytes, which is more than the number of characters here,
// as the package holds a non-ASCII name.
std::string install_request(const std::string& cookie) {
  const std::string body = Json{{"package", package()}, {"connection_bindings", Json::object()}}.dump();
  return "POST /erp_apps/api/import_package HTTP/1.0\r\nHost: localhost\r\nCookie: session=" + cookie +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(InstallUnderKill, EveryKillLeavesTheFilesAllAsBeforeOrAllWrittenAfterTheRestart) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  InstallSite site;
  auto child = site.start();
  int port = child->wait_for_port();
  ASSERT_NE(port, 0) << child->console();
  std::string cookie = sign_in(port, "admin", kPassword);
  ASSERT_FALSE(cookie.empty()) << child->console();

  // One install undisturbed: how long one takes, and that it answers.
  const Files untouched = install_files(site.config());
  // The time measured here sets the scale of the kill moments below, so it spans the whole
  // exchange, from connecting to the answer.
  const auto started = std::chrono::steady_clock::now();
  const Reply first = exchange(port, "POST", "/erp_apps/api/import_package", cookie, "application/json",
                               Json{{"package", package()}, {"connection_bindings", Json::object()}}.dump());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(first.status, 200) << first.body;
  // Also proves the checker itself: if it did not accept a complete install, its verdicts after
  // the kills would mean nothing.
  ASSERT_EQ(one_whole_install_added(untouched, install_files(site.config())), "") << "the undisturbed install";

  std::map<std::string, int> outcomes;
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    // Taken anew in each round, since an install that survived an earlier kill stays in the files
    // and belongs to the state this round starts from.
    const Files before = install_files(site.config());
    const std::string request = install_request(cookie);
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    // The request must have been handed over whole before the clock starts, or a kill would hit a
    // server still waiting for the body. MSG_NOSIGNAL turns a closed connection into a failed send
    // instead of a SIGPIPE that ends the test.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // From the moment the request is sent to twice the time an undisturbed install took (a
    // later one on a busy machine may take longer).
    std::this_thread::sleep_for(took * 2 * k / 19);
    // Round 0 kills at once and round 19 after twice the measured time. With an install of 380 ms
    // the steps are 40 ms apart, so round 5 kills after 200 ms.
    child->signal(SIGKILL);
    // Proves that the server died of the signal: had it ended by itself before, the round would
    // not have tested a kill.
    EXPECT_EQ(exit_code(child->wait()), -1000 - SIGKILL);
    ::close(fd);

    child = site.start();
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    // Read only after the new server has reported its port, so that a write completed during
    // start-up before then is part of the comparison.
    const Files after = install_files(site.config());
    const std::string console = child->console();
    if (after == before) {
      ++outcomes["as before"];
    } else {
      EXPECT_EQ(one_whole_install_added(before, after), "") << console;
      // The console line tells an install completed by the restart from one already complete at
      // the kill. The outcomes are only counted: how often each occurs depends on the machine's
      // speed and is not asserted.
      ++outcomes[console.find("[Startup] Finished the interrupted write") != std::string::npos ? "finished at start-up" : "written"];
    }
    // Looks through the whole config folder, not just the files compared above, for leftovers of
    // an interrupted write: either outcome must come without them.
    for (const auto& e : fs::recursive_directory_iterator(site.config())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find(".tmp-") == std::string::npos && name.find(".staged-") == std::string::npos &&
                  name.find(".before-") == std::string::npos && name.find(".write-journal-") == std::string::npos)
          << e.path();
    }
    // The next round sends its request to this new process, so it needs a session and a port
    // obtained from it.
    cookie = sign_in(port, "admin", kPassword);
    ASSERT_FALSE(cookie.empty()) << child->console();
  }
  std::string seen;
  for (const auto& [outcome, n] : outcomes) seen += outcome + ": " + std::to_string(n) + "; ";
  ::testing::Test::RecordProperty("outcomes", seen);
  std::cout << "[ outcomes ] " << seen << " (an install takes " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms)\n";
  // The last server is asked to stop rather than killed, and must exit with 0 after all the
  // interrupted rounds before it.
  child->signal(SIGTERM);
  EXPECT_EQ(exit_code(child->wait()), 0);
}

}  // namespace
}  // namespace vx::server::testing
