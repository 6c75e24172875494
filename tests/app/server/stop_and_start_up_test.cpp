// What a stop and a start do for the data: a stop waits for running background work and then
// interrupts store rebuilds, ending their tasks failed with the live table unchanged; a start
// clears what a killed run left (temporary configuration files, shadow tables) and sets the
// recorded row counts from the tables. Through the built server: a stop during a 2-million-row
// rebuild leaves the old rows with their old record or the new rows with their new one, and a
// kill between the swap and the record's save is mended at the next start.
#include "server_child.h"
#include "server_test_support.h"

#include "server/serve.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/tasks/background.h"
#include "data/tasks/stopped_tasks.h"
#include "data/tasks/task_registry.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/sql/sqlite_database.h"
#include "support/fake_child.h"
#include "support/fixture_files.h"
#include "support/small_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <functional>
#include <memory>
#include <thread>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;

frame::Frame ids(std::int64_t n, std::int64_t from) {
  std::vector<std::int64_t> v(n);
  for (std::int64_t i = 0; i < n; ++i) v[i] = from + i;
  return frame::Frame::from_columns({{"id", frame::Column::int64(std::move(v))}});
}

std::int64_t store_count(const std::string& sql) {
  auto conn = store::get_connection();
  auto rows = conn->query(sql).fetch_all();
  return rows[0].ints[0];
}

// What the test read of the server, for a failure message: how it ended when it no longer runs,
// else the status and body of its answer. A server that gave no answer may be ending (an abort
// writes its core first): it is given a while to end before the answer is told.
std::string what_happened(Child& child, const Reply& reply) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reply.status == 0 && child.running() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string ended = child.ended_how();
  if (!ended.empty()) return ended;
  return "answered " + std::to_string(reply.status) + ": " + reply.body.substr(0, 2000);
}

// A text member of an answer; "" when the answer is no object or holds no such text.
std::string text_of(const Json& answer, const char* key) {
  return answer.is_object() && answer.contains(key) && answer[key].is_string() ? answer[key].get<std::string>() : "";
}

class StopWork : public ::testing::Test {
 protected:
  void SetUp() override {
    store::set_store_base_dir(base.path.string());
    ASSERT_TRUE(store::create_table_from_dataframe(ids(5, 0), "sales"));
  }
  void TearDown() override {
    store::resume_store_writes();
    tasks::resume_work_after_stop();
    store::close_thread_connection();
    store::release_store_database();
    store::set_store_base_dir(std::nullopt);
  }
  // A task rebuilding "sales" from an endless stream, failing its task as the dataset writers do.
  std::string endless_rebuild(std::atomic<int>& chunks) {
    const std::string id = tasks::create_task("etl", "rebuild");
    tasks::run_in_background(id, [id, &chunks] {
      tasks::update_task_status(id, "running");
      const bool ok = store::create_table_from_chunks(
          [&](std::optional<frame::Frame>& out) {
            out = ids(100, 1000 + 100 * chunks++);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return true;
          },
          "sales");
      store::close_thread_connection();
      tasks::update_task_status(id, ok ? "completed" : "failed", ok ? std::nullopt : std::optional<std::string>("DuckDB Update Error"));
    });
    return id;
  }
  TempDir base;
};

TEST_F(StopWork, AStopEndsARunningRebuildFailedWithTheLiveTableUnchanged) {
  std::atomic<int> chunks{0};
  const std::string id = endless_rebuild(chunks);
  while (chunks.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  finish_background_work(std::chrono::milliseconds(50));
  EXPECT_EQ(tasks::background_workers_running(), 0u);
  const auto status = tasks::get_task_status(id);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["status"], "failed");
  EXPECT_EQ((*status)["error"], "interrupted by server stop");
  EXPECT_EQ(store_count("SELECT COUNT(*) FROM sales"), 5);
  EXPECT_EQ(store_count("SELECT MAX(id) FROM sales"), 4);
  EXPECT_FALSE(store::table_exists("sales__rebuild"));
}

TEST_F(StopWork, WorkThatFinishesWithinTheWaitKeepsItsOutcome) {
  const std::string id = tasks::create_task("etl", "rebuild");
  tasks::run_in_background(id, [id] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const bool ok = store::create_table_from_dataframe(ids(9, 100), "sales");
    store::close_thread_connection();
    tasks::update_task_status(id, ok ? "completed" : "failed");
  });
  finish_background_work(std::chrono::seconds(30));
  EXPECT_EQ((*tasks::get_task_status(id))["status"], "completed");
  EXPECT_EQ(store_count("SELECT COUNT(*) FROM sales"), 9);
  EXPECT_FALSE(store::store_writes_interrupted());
  finish_background_work(std::chrono::seconds(0));  // nothing runs: returns at once
}

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(StartUp, WhatAKilledRunLeftIsClearedAndRowCountsFollowTheTables) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  TempDir base, temp;
  store::set_store_base_dir(base.path.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_1_sales AS SELECT range AS id FROM range(1000)");
    conn->execute("CREATE TABLE etl_1_sales__rebuild AS SELECT range AS id FROM range(700)");
    // A dataset save and a playground upload killed before their records were written.
    conn->execute("CREATE TABLE etl_1_0a1b2c3d AS SELECT range AS id FROM range(10)");
    conn->execute("CREATE TABLE pg_0123abcd_0a1b2c3d AS SELECT range AS id FROM range(10)");
    conn->execute("CREATE TABLE pg_0123abcd_e2e2e2e2 AS SELECT range AS id FROM range(10)");
    conn->execute("CREATE TABLE kept_by_name AS SELECT 1 AS id");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  const fs::path config = base.path / "config";
  // The record of a run killed after its swap: the table holds 1000 rows, the record says 400.
  test_support::put_file(config / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "S", "enabled": true,
                              "etl": [{"id": "e1", "name": "D", "duckdb_table": "etl_1_sales", "row_count": 400}]}]})");
  test_support::put_file(base.path / "DataSet" / "playground" / "0123abcd00000000" / "session.json",
                         R"({"session_id": "0123abcd00000000", "duckdb_table": "pg_0123abcd_e2e2e2e2"})");
  const fs::path uploads = base.path / "DataSet" / "uploads";
  const std::vector<fs::path> leftovers = {config / ".user_charts.json.tmp-0a1b2c3d", config / ".dashboards.json.tmp-0123456789abcdef",
                                           config / "semantic_models" / ".e1.json.tmp-0123456789abcdef",
                                           uploads / ".sales.csv.tmp-0123456789abcdef", uploads / "sales.csv.cache.db.tmp-4242-0",
                                           config / ".subjects.json.staged-0123456789abcdef"};
  for (const fs::path& p : leftovers) test_support::put_file(p, "{\"half");
  test_support::put_file(config / "notes.tmp-keep", "mine");
  const fs::path pictures = base.path / "static" / "temp";
  test_support::put_file(pictures / "chart_0a1b.png", "png");
  test_support::put_file(pictures / "fav_0a1b.png", "png");
  test_support::put_file(pictures / "logo.png", "png");
  // Renderer profiles: one of a run that has ended, one of a running process (this test).
  const fs::path ended_profile = temp.path / ("vx-chromium-" + std::to_string(ended_process()) + "-Ab12Cd");
  const fs::path live_profile = temp.path / ("vx-chromium-" + std::to_string(::getpid()) + "-Ab12Cd");
  test_support::put_file(ended_profile / "Default" / "Preferences", "{}");
  test_support::put_file(live_profile / "Default" / "Preferences", "{}");

  Child child(base.path, {}, {"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0", "TMPDIR=" + temp.path.string()});
  int port = child.wait_for_port();
  ASSERT_NE(port, 0) << child.console();
  ASSERT_FALSE(child.wait_until_serving(port).empty()) << child.console();
  child.signal(SIGTERM);
  EXPECT_EQ(exit_code(child.wait()), 0);
  const std::string console = child.console();
  for (const fs::path& p : leftovers) {
    EXPECT_THAT(console, HasSubstr("[Startup] Removed leftover temporary file " + p.string()));
    EXPECT_FALSE(fs::exists(p)) << p;
  }
  EXPECT_THAT(console, HasSubstr("[Startup] Dropped leftover shadow table etl_1_sales__rebuild"));
  EXPECT_THAT(console, HasSubstr("[Startup] Dropped unrecorded table etl_1_0a1b2c3d"));
  EXPECT_THAT(console, HasSubstr("[Startup] Dropped unrecorded table pg_0123abcd_0a1b2c3d"));
  EXPECT_THAT(console, HasSubstr("[Startup] Removed leftover report picture " + (pictures / "chart_0a1b.png").string()));
  EXPECT_THAT(console, HasSubstr("[Startup] Removed leftover Chromium profile " + ended_profile.string()));
  EXPECT_THAT(console, HasSubstr("[Startup] Dataset e1 row_count 400 -> 1000"));
  EXPECT_TRUE(fs::exists(config / "notes.tmp-keep"));
  EXPECT_FALSE(fs::exists(pictures / "chart_0a1b.png"));
  EXPECT_FALSE(fs::exists(pictures / "fav_0a1b.png"));
  EXPECT_TRUE(fs::exists(pictures / "logo.png"));
  EXPECT_FALSE(fs::exists(ended_profile));
  EXPECT_TRUE(fs::exists(live_profile));
  EXPECT_EQ(json::loads(os::read_file(config / "subjects.json"))["subjects"][0]["etl"][0]["row_count"], 1000);
  std::vector<std::string> tables = store::list_all_tables();
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"etl_1_sales", "kept_by_name", "pg_0123abcd_e2e2e2e2"}));
  EXPECT_EQ(store_count("SELECT COUNT(*) FROM etl_1_sales"), 1000);
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
}

// A base folder whose dataset e1 (table etl_1_sales, 1000 rows) is rebuilt by saving its query
// again as a generated 2-million-row query on a SQLite source, through the built server. The
// server's console goes beside the base folder.
class RebuildSite {
 public:
  static constexpr std::int64_t kOldRows = 1000;
  static constexpr std::int64_t kNewRows = 2000000;
  static constexpr const char* kOldRefresh = "2000-01-01T00:00:00";

  // `padding` queries in a second subject make every save of subjects.json take a while.
  // On `base_dir` when given, else in a folder of its own.
  explicit RebuildSite(int padding = 0, const std::optional<fs::path>& base_dir = std::nullopt)
      : base(base_dir ? *base_dir : own.path / "base") {
    fs::create_directories(base);
    store::set_store_base_dir(base.string());
    {
      auto conn = store::get_connection(false);
      conn->execute("CREATE TABLE etl_1_sales AS SELECT range AS id, range % 7 AS grp FROM range(1000)");
      store::_safe_close_connection(conn);
    }
    release_store();
    const fs::path source = base / "DataSet" / "uploads" / "gen.db";
    test_support::put_file(source, "");  // an empty SQLite database: the query makes its rows
    const fs::path config = base / "config";
    test_support::put_file(config / "db_config.json",
                           json::dumps(Json{{"sqlite", {{"total_connections", 1},
                                                        {"connections", {{{"id", "c1"}, {"name", "gen"}, {"database", source.string()}}}}}}}));
    test_support::put_file(config / "company_profile.json",
                           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    Json subjects = Json::array();
    subjects.push_back({{"id", 1},
                        {"name", "S"},
                        {"enabled", true},
                        {"queries", {{{"id", "q1"}, {"name", "Q"}, {"sql", "SELECT 1 AS id"}}}},
                        {"etl", {{{"id", "e1"}, {"name", "Q (Ham Veri)"}, {"source_query_id", "q1"}, {"is_auto_generated", true},
                                  {"duckdb_table", "etl_1_sales"}, {"row_count", kOldRows}, {"steps", Json::array()},
                                  {"last_refreshed", kOldRefresh}}}}});
    if (padding > 0) {
      Json queries = Json::array();
      for (int i = 0; i < padding; ++i)
        queries.push_back({{"id", "p" + std::to_string(i)},
                           {"name", "padding"},
                           {"sql", "SELECT 1"},
                           {"diagram_data", {{"tables", Json::array()}}}});
      subjects.push_back({{"id", 2}, {"name", "P"}, {"enabled", true}, {"queries", queries}, {"etl", Json::array()}});
    }
    test_support::put_file(config / "subjects.json", json::dumps(Json{{"subjects", subjects}}));
  }
  ~RebuildSite() {
    release_store();
    store::set_store_base_dir(std::nullopt);
  }

  std::unique_ptr<Child> start(const std::string& stop_wait_s) const {
    return std::make_unique<Child>(console.path, std::vector<std::string>{},
                                   std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.string(), "PORT=0",
                                                            "VEXORANT_ENV=production", "VEXORANT_STOP_WAIT_S=" + stop_wait_s,
                                                            std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kPassword});
  }
  static std::string sign_in_admin(int port) { return sign_in(port, "admin", kPassword); }

  // Starts the store's maintenance; its task's id ("" when refused).
  static std::string ask_maintenance(int port, const std::string& cookie) {
    const Json answer = exchange(port, "POST", "/api/admin_health_checks/db_maintenance", cookie, "application/json",
                                 Json{{"user_code", "admin"}, {"password", kPassword}}.dump()).json();
    return answer.is_object() && answer.contains("task_id") ? answer["task_id"].get<std::string>() : std::string();
  }

  // Saves the dataset's query as the generated one; the task's id ("" when refused). `slow`: each
  // row takes the source some forty steps more, so that the rebuild takes seconds.
  static std::string ask_rebuild(int port, const std::string& cookie, bool slow = false) {
    const std::string grp = slow ? "(WITH RECURSIVE s(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM s WHERE j < 40) "
                                   "SELECT i % 7 + SUM(j) * 0 FROM s)"
                                 : "i % 7";
    const Json body = {{"subject_id", 1},
                       {"name", "Q"},
                       {"query_id", "q1"},
                       {"diagram_data", {{"connectionId", "c1"}}},
                       {"sql", "SELECT i AS id, " + grp + " AS grp FROM (WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                               "FROM r WHERE i < " + std::to_string(kNewRows - 1) + ") SELECT i FROM r)"}};
    const Json answer = exchange(port, "POST", "/query_builder/save_query", cookie, "application/json", body.dump()).json();
    return answer.is_object() && answer.contains("task_id") ? answer["task_id"].get<std::string>() : std::string();
  }

  // Polls the task until `seen` holds for its status (or it ended); the last status read. When
  // the server gives no status (it ended, say), {"status": "", "what_happened": ...} says why.
  static Json watch(Child& child, int port, const std::string& cookie, const std::string& task,
                    const std::function<bool(const Json&)>& seen) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    Json status = Json::object();
    while (std::chrono::steady_clock::now() < give_up) {
      const Reply reply = exchange(port, "GET", "/api/task_status/" + task, cookie);
      status = reply.json();
      if (!status.is_object()) return Json{{"status", ""}, {"what_happened", what_happened(child, reply)}};
      if (seen(status) || status.value("status", "") == "completed" || status.value("status", "") == "failed") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
  }

  // What the record and the table of e1 hold, read while no server runs.
  struct Dataset {
    Json record;
    std::int64_t rows = 0, lo = 0, hi = 0;
    bool shadow = false;
  };
  Dataset dataset() const {
    Dataset d;
    d.record = json::loads(os::read_file(base / "config" / "subjects.json"))["subjects"][0]["etl"][0];
    auto conn = store::get_connection();
    auto columns = conn->query("SELECT COUNT(*), CAST(MIN(id) AS BIGINT), CAST(MAX(id) AS BIGINT) FROM etl_1_sales").fetch_all();
    d.rows = columns[0].ints[0];
    d.lo = columns[1].ints[0];
    d.hi = columns[2].ints[0];
    d.shadow = store::table_exists("etl_1_sales__rebuild");
    release_store();
    return d;
  }

  TempDir own, console;
  fs::path base;

 private:
  static constexpr const char* kPassword = "admin-pass-1";
  static void release_store() {
    store::close_thread_connection();
    store::release_store_database();
  }
};

bool writing_rows(const Json& status) { return status.value("status", "") == "running" && status.value("progress", 0) == 75; }

TEST(RebuildUnderStop, ASigtermLeavesTheOldDataWithItsRecordOrTheNewWithItsNeverAMix) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  struct Case {
    const char* name;
    const char* stop_wait_s;
    bool rebuilt;  // the stop waits long enough for the rebuild to end
  } cases[] = {{"no wait: the rebuild is interrupted", "0", false}, {"a long wait: the rebuild ends", "60", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RebuildSite site;
    std::string task;
    {
      auto child = site.start(c.stop_wait_s);
      const int port = child->wait_for_port();
      ASSERT_NE(port, 0) << child->console();
      const std::string cookie = RebuildSite::sign_in_admin(port);
      ASSERT_FALSE(cookie.empty()) << child->console();
      task = RebuildSite::ask_rebuild(port, cookie);
      ASSERT_FALSE(task.empty()) << child->console();
      const Json seen = RebuildSite::watch(*child, port, cookie, task, writing_rows);
      ASSERT_TRUE(writing_rows(seen)) << seen.dump() << child->console();
      child->signal(SIGTERM);
      EXPECT_EQ(exit_code(child->wait()), 0);
      const std::string console = child->console();
      if (c.rebuilt) EXPECT_THAT(console, ::testing::Not(HasSubstr("interrupted by server stop")));
      else EXPECT_THAT(console, HasSubstr("[Task " + task + "] " + store::kInterruptedByStop)) << console;
    }
    // As the stop left it, and again after the next start-up had nothing to mend.
    for (const char* moment : {"after the stop", "after a restart"}) {
      SCOPED_TRACE(moment);
      const RebuildSite::Dataset d = site.dataset();
      EXPECT_FALSE(d.shadow);
      EXPECT_EQ(d.record["row_count"], d.rows);
      if (c.rebuilt) {
        EXPECT_EQ(d.rows, RebuildSite::kNewRows);
        EXPECT_EQ(d.hi, RebuildSite::kNewRows - 1);
        EXPECT_NE(d.record["last_refreshed"], RebuildSite::kOldRefresh);
      } else {
        EXPECT_EQ(d.rows, RebuildSite::kOldRows);
        EXPECT_EQ(d.hi, RebuildSite::kOldRows - 1);
        EXPECT_EQ(d.record["last_refreshed"], RebuildSite::kOldRefresh);
      }
      EXPECT_EQ(d.lo, 0);
      if (std::string_view(moment) == "after a restart") break;
      auto again = site.start(c.stop_wait_s);
      const int again_port = again->wait_for_port();
      ASSERT_NE(again_port, 0) << again->console();
      // The task keeps its outcome across the restart, whether the stop ended it or it ended
      // by itself while the stop waited.
      const Reply status = exchange(again_port, "GET", "/api/task_status/" + task, RebuildSite::sign_in_admin(again_port));
      if (c.rebuilt) {
        EXPECT_EQ(status.json().value("status", ""), "completed") << status.status << " " << status.body;
        EXPECT_EQ(status.json().value("result", Json::object()).value("query_id", ""), "q1") << status.body;
      } else {
        EXPECT_EQ(status.json().value("status", ""), "failed") << status.body;
        EXPECT_EQ(status.json().value("error", ""), store::kInterruptedByStop) << status.body;
      }
      EXPECT_THAT(again->console(), HasSubstr("[Startup] Kept the outcome of 1 task(s) that ended at the last stop"));
      again->signal(SIGTERM);
      EXPECT_EQ(exit_code(again->wait()), 0);
      EXPECT_THAT(again->console(), ::testing::Not(HasSubstr("[Startup] Dataset e1 row_count")));
      EXPECT_THAT(again->console(), ::testing::Not(HasSubstr("[Startup] Dropped leftover shadow table")));
      EXPECT_FALSE(fs::exists(site.base / "config" / "stopped_tasks.json")) << "read once, at the start";
    }
  }
}

TEST(RebuildUnderStop, AKillRightAfterTheSwapIsMendedAtTheNextStart) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  // The record is saved after the swap; a large subjects.json keeps that save going long enough
  // for the kill to land inside it.
  RebuildSite site(200000);
  {
    auto child = site.start("60");
    const int port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string cookie = RebuildSite::sign_in_admin(port);
    const std::string task = RebuildSite::ask_rebuild(port, cookie);
    ASSERT_FALSE(task.empty()) << child->console();
    const Json seen = RebuildSite::watch(*child, port, cookie, task, [](const Json& s) { return s.value("progress", 0) == 90; });
    ASSERT_EQ(seen.value("status", ""), "running") << seen.dump() << child->console();
    child->signal(SIGKILL);
    EXPECT_EQ(exit_code(child->wait()), -1000 - SIGKILL);
  }
  const RebuildSite::Dataset killed = site.dataset();
  EXPECT_EQ(killed.rows, RebuildSite::kNewRows);
  EXPECT_FALSE(killed.shadow);
  ASSERT_EQ(killed.record["row_count"], RebuildSite::kOldRows) << "the kill came after the record was saved";

  auto child = site.start("60");
  ASSERT_NE(child->wait_for_port(), 0) << child->console();
  child->signal(SIGTERM);
  EXPECT_EQ(exit_code(child->wait()), 0);
  EXPECT_THAT(child->console(), HasSubstr("[Startup] Dataset e1 row_count 1000 -> 2000000"));
  const RebuildSite::Dataset mended = site.dataset();
  EXPECT_EQ(mended.record["row_count"], mended.rows);
  EXPECT_EQ(mended.rows, RebuildSite::kNewRows);
  for (const auto& entry : fs::directory_iterator(site.base / "config"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(RebuildUnderKill, ATaskRunningAtAKillAnswersFailedInterruptedAfterTheRestartAsAfterAStop) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  RebuildSite site;
  std::string task;
  {
    auto child = site.start("60");
    const int port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string cookie = RebuildSite::sign_in_admin(port);
    task = RebuildSite::ask_rebuild(port, cookie);
    ASSERT_FALSE(task.empty()) << child->console();
    const Json seen = RebuildSite::watch(*child, port, cookie, task, writing_rows);
    ASSERT_TRUE(writing_rows(seen)) << seen.dump() << child->console();
    child->signal(SIGKILL);
    EXPECT_EQ(exit_code(child->wait()), -1000 - SIGKILL);
  }
  auto child = site.start("60");
  const int port = child->wait_for_port();
  ASSERT_NE(port, 0) << child->console();
  const Reply status = exchange(port, "GET", "/api/task_status/" + task, RebuildSite::sign_in_admin(port));
  EXPECT_EQ(status.json().value("status", ""), "failed") << status.body;
  EXPECT_EQ(status.json().value("error", ""), "interrupted: the server ended while the task ran") << status.body;
  child->signal(SIGTERM);
  EXPECT_EQ(exit_code(child->wait()), 0);
  EXPECT_THAT(child->console(), HasSubstr("[Startup] 1 task(s) were running when the last run ended: answered failed"));
  EXPECT_FALSE(site.dataset().shadow);
  // Told once: the next start finds nothing more to tell.
  auto third = site.start("60");
  ASSERT_NE(third->wait_for_port(), 0) << third->console();
  third->signal(SIGTERM);
  EXPECT_EQ(exit_code(third->wait()), 0);
  EXPECT_THAT(third->console(), ::testing::Not(HasSubstr("were running when the last run ended")));
}

// The store's maintenance runs as a background task like a build: killed while it waits for a
// running rebuild (of a slow source) to let go of the store, it answers "failed: interrupted"
// after the restart.
TEST(MaintenanceUnderKill, StoreMaintenanceKilledMidRunAnswersFailedInterruptedAfterTheRestart) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  RebuildSite site;
  std::string maintenance;
  {
    auto child = site.start("60");
    const int port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string cookie = RebuildSite::sign_in_admin(port);
    const std::string rebuild = RebuildSite::ask_rebuild(port, cookie, true);
    ASSERT_FALSE(rebuild.empty()) << child->console();
    ASSERT_TRUE(writing_rows(RebuildSite::watch(*child, port, cookie, rebuild, writing_rows))) << child->console();
    maintenance = RebuildSite::ask_maintenance(port, cookie);
    ASSERT_FALSE(maintenance.empty()) << child->console();
    const Json seen = RebuildSite::watch(*child, port, cookie, maintenance, [](const Json& s) { return s.value("status", "") == "running"; });
    ASSERT_EQ(seen.value("status", ""), "running") << seen.dump();
    // The rebuild still runs, so the maintenance, which waits for it, cannot have ended.
    const Json rebuilding = exchange(port, "GET", "/api/task_status/" + rebuild, cookie).json();
    ASSERT_EQ(rebuilding.value("status", ""), "running") << rebuilding.dump();
    child->signal(SIGKILL);
    EXPECT_EQ(exit_code(child->wait()), -1000 - SIGKILL);
  }
  auto child = site.start("60");
  const int port = child->wait_for_port();
  ASSERT_NE(port, 0) << child->console();
  const Reply status = exchange(port, "GET", "/api/task_status/" + maintenance, RebuildSite::sign_in_admin(port));
  EXPECT_EQ(status.json().value("status", ""), "failed") << status.status << " " << status.body;
  EXPECT_EQ(status.json().value("error", ""), tasks::kInterruptedByEnd) << status.body;
  EXPECT_EQ(status.json().value("type", ""), "db_maintenance") << status.body;
  child->signal(SIGTERM);
  EXPECT_EQ(exit_code(child->wait()), 0);
}

TEST(HealthCheckUnderStopAndKill, ARunningHealthCheckReadsInterruptedAfterTheRestart) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  struct Case {
    const char* name;
    int signal;
    int exit_code;
    const char* error;
    const char* start_line;
  } cases[] = {
      {"killed", SIGKILL, -1000 - SIGKILL, tasks::kInterruptedByEnd,
       "[Startup] 1 task(s) were running when the last run ended: answered failed"},
      // The stop waits for no suite, however long it may wait for builds.
      {"stopped", SIGTERM, 0, store::kInterruptedByStop, "[Startup] Kept the outcome of 1 task(s) that ended at the last stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base, console;
    test_support::put_file(base.path / "config" / "company_profile.json",
                           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    const std::string password = "admin-pass-1";
    // The suite: one unit, then a pause far longer than the test waits.
    const std::vector<std::string> env = {"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0", "VEXORANT_ENV=production",
                                          "VEXORANT_STOP_WAIT_S=60", "VEXORANT_INITIAL_ADMIN_PASSWORD=" + password,
                                          "VEXORANT_PYTHON=" + test_support::fake_child_path(),
                                          "FAKE_CHILD_SCRIPT=print:{\"id\": \"a\"}\nsleep:5000\nprint:{\"id\": \"b\"}"};
    std::string task;
    {
      Child child(console.path, {}, env);
      const int port = child.wait_for_port();
      ASSERT_NE(port, 0) << child.console();
      const std::string cookie = sign_in(port, "admin", password);
      ASSERT_FALSE(cookie.empty()) << child.console();
      const Reply started = exchange(port, "POST", "/api/admin_health_checks/run", cookie, "application/json",
                                     Json{{"user_code", "admin"}, {"password", password}, {"test_type", "resilience"}}.dump());
      ASSERT_EQ(started.status, 200) << started.body;
      task = started.json().value("task_id", "");
      ASSERT_FALSE(task.empty()) << started.body;
      // Half a second in, and once the suite has reported its first unit.
      const auto half_second = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      Json status;
      while (std::chrono::steady_clock::now() < give_up) {
        status = exchange(port, "GET", "/api/task_status/" + task, cookie).json();
        if (std::chrono::steady_clock::now() >= half_second && status.value("status", "") == "running" &&
            status.value("result", Json::object()).value("completed_units", 0) == 1)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_EQ(status.value("status", ""), "running") << status.dump() << child.console();
      child.signal(c.signal);
      EXPECT_EQ(exit_code(child.wait()), c.exit_code) << child.console();
    }
    Child again(console.path, {}, env);
    const int port = again.wait_for_port();
    ASSERT_NE(port, 0) << again.console();
    const Reply status = exchange(port, "GET", "/api/task_status/" + task, sign_in(port, "admin", password));
    EXPECT_EQ(status.json().value("status", ""), "failed") << status.body;
    EXPECT_EQ(status.json().value("error", ""), c.error) << status.body;
    again.signal(SIGTERM);
    EXPECT_EQ(exit_code(again.wait()), 0);
    EXPECT_THAT(again.console(), HasSubstr(c.start_line));
  }
}

TEST(FullDisk, SavesAndDatasetBuildsAnswerTheCauseLeaveNothingHalfWrittenAndWorkOnceThereIsRoom) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  TempDir mount_point;
  const fs::path base = mount_point.path / "base";
  // The whole base folder (configuration, store, logs) on a file system of 48 MiB of its own.
  const test_support::SmallDisk disk(base, "48m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  std::optional<RebuildSite> site;
  site.emplace(0, base);
  // The session has no language of its own: Turkish, naming the cause.
  const std::string no_space = "Değişiklikler kaydedilemedi: Diskte yer kalmadı (No space left on device). Diskte yer açıp tekrar deneyin.";
  const fs::path config = base / "config";
  auto add_subject = [](int port, const std::string& cookie, const std::string& name) {
    return exchange(port, "POST", "/add_subject", cookie, "application/x-www-form-urlencoded", form_text({{"name", name}}));
  };
  auto leftovers = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(config))
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(entry.path().string());
    return found;
  };
  {
    auto child = site->start("60");
    const int port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string cookie = RebuildSite::sign_in_admin(port);
    ASSERT_FALSE(cookie.empty()) << child->console();
    {
      const test_support::DiskFiller full(base, 0);
      // Each save is sent onto a disk topped up again: a store's own files may have given back
      // room. A writer of the server's own (the operations log) can still give back a page between
      // the top-up and the save, so a save that found room is sent once more, under another name,
      // onto a disk topped up again; one that answers anything but 507 three times fails.
      // A configuration save: refused, its file as it was.
      Reply saved;
      std::string subjects_then;
      for (int attempt = 0; attempt < 3; ++attempt) {
        const test_support::DiskFiller top_up(base / "logs", 0);
        subjects_then = os::read_file(config / "subjects.json");
        saved = add_subject(port, cookie, "Yeni" + std::to_string(attempt));
        if (saved.status == 507) break;
      }
      EXPECT_EQ(saved.status, 507) << what_happened(*child, saved);
      EXPECT_EQ(text_of(saved.json(), "message"), no_space) << what_happened(*child, saved);
      EXPECT_EQ(os::read_file(config / "subjects.json"), subjects_then);
      EXPECT_THAT(leftovers(), ::testing::IsEmpty());
      // The other stores' saves answer the same: 507 with the cause in the reader's language.
      const std::vector<std::pair<std::string, std::function<Reply(const std::string&)>>> saves = {
          {"a chart", [&](const std::string& name) {
             return exchange(port, "POST", "/add_chart", cookie, "application/x-www-form-urlencoded",
                             form_text({{"title", name}, {"chart_type", "bar"}}));
           }},
          {"a dashboard",
           [&](const std::string& name) {
             return exchange(port, "POST", "/api/dashboards", cookie, "application/json", Json{{"name", name}}.dump());
           }},
          {"a user", [&](const std::string& name) {
             return exchange(port, "POST", "/add_user", cookie, "application/x-www-form-urlencoded",
                             form_text({{"customer_code", name}, {"customer_display_name", name}, {"password", "yeni-pass-1"}}));
           }},
      };
      for (const auto& [what, save] : saves) {
        Reply reply;
        for (int attempt = 0; attempt < 3; ++attempt) {
          const test_support::DiskFiller top_up(base / "logs", 0);
          reply = save("yeni" + std::to_string(attempt));
          if (reply.status == 507) break;
        }
        EXPECT_EQ(reply.status, 507) << what << ": " << what_happened(*child, reply);
        const Json answer = reply.json();
        EXPECT_EQ(text_of(answer, answer.is_object() && answer.contains("message") ? "message" : "error"), no_space)
            << what << ": " << what_happened(*child, reply);
      }
      EXPECT_THAT(leftovers(), ::testing::IsEmpty());
      // A dataset build whose query cannot even be stored.
      const std::string task = RebuildSite::ask_rebuild(port, cookie);
      const Json failed = RebuildSite::watch(*child, port, cookie, task, [](const Json&) { return false; });
      EXPECT_EQ(failed.value("status", ""), "failed") << failed.dump();
      EXPECT_EQ(failed.value("error", ""), no_space) << failed.dump();
      ASSERT_FALSE(failed.contains("what_happened")) << failed.dump();
    }
    {
      // Room for the configuration, none for the 2 million rows.
      const test_support::DiskFiller almost_full(base, 1 << 20);
      const std::string task = RebuildSite::ask_rebuild(port, cookie);
      const Json failed = RebuildSite::watch(*child, port, cookie, task, [](const Json&) { return false; });
      EXPECT_EQ(failed.value("status", ""), "failed") << failed.dump();
      EXPECT_EQ(failed.value("error", ""), no_space) << failed.dump() << child->console();
      ASSERT_FALSE(failed.contains("what_happened")) << failed.dump();
    }
    EXPECT_THAT(child->console(), HasSubstr("Error saving subjects.json: cannot write " + (config / "subjects.json").string() +
                                            ": No space left on device"));
    EXPECT_THAT(child->console(), HasSubstr("No space left on device\\nTraceback"));
    // With room again, both work without a restart.
    const Reply saved = add_subject(port, cookie, "Yeni");
    EXPECT_EQ(saved.status, 200) << what_happened(*child, saved);
    EXPECT_EQ(saved.json().is_object() && saved.json().value("success", false), true) << what_happened(*child, saved);
    const std::string task = RebuildSite::ask_rebuild(port, cookie);
    const Json done = RebuildSite::watch(*child, port, cookie, task, [](const Json&) { return false; });
    EXPECT_EQ(done.value("status", ""), "completed") << done.dump() << child->console();
    child->signal(SIGTERM);
    EXPECT_EQ(exit_code(child->wait()), 0);
  }
  const RebuildSite::Dataset d = site->dataset();
  EXPECT_EQ(d.rows, RebuildSite::kNewRows);
  EXPECT_EQ(d.record["row_count"], d.rows);
  EXPECT_FALSE(d.shadow);
  EXPECT_THAT(leftovers(), ::testing::IsEmpty());
  site.reset();
}

// Dataset builds of two million rows onto a disk left with next to no room, a little more or less
// each time: there the engine's rollback of a build's writers fails and it gives up on the store,
// and its own close of such a writer would roll back again and throw from a destructor. The server
// lives through every one: each build fails naming the full disk or completes, and with room again
// a build completes without a restart.
TEST(FullDisk, BuildsOntoADiskWithNextToNoRoomNeverEndTheServer) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  TempDir mount_point;
  const fs::path base = mount_point.path / "base";
  const test_support::SmallDisk disk(base, "48m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  std::optional<RebuildSite> site;
  site.emplace(0, base);
  const std::string no_space = "Değişiklikler kaydedilemedi: Diskte yer kalmadı (No space left on device). Diskte yer açıp tekrar deneyin.";
  {
    auto child = site->start("60");
    const int port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string cookie = RebuildSite::sign_in_admin(port);
    ASSERT_FALSE(cookie.empty()) << child->console();
    for (const std::uint64_t left_kib : {512, 1024, 2048, 1536, 3072, 4096, 768, 2560, 1280, 3584}) {
      SCOPED_TRACE(std::to_string(left_kib) + " KiB left");
      const test_support::DiskFiller almost_full(base, left_kib << 10);
      const std::string task = RebuildSite::ask_rebuild(port, cookie);
      const Json built = RebuildSite::watch(*child, port, cookie, task, [](const Json&) { return false; });
      ASSERT_FALSE(built.contains("what_happened")) << built.dump() << "\n" << child->console();
      if (built.value("status", "") != "completed") {
        EXPECT_EQ(built.value("status", ""), "failed") << built.dump();
        EXPECT_EQ(built.value("error", ""), no_space) << built.dump();
      }
    }
    const std::string task = RebuildSite::ask_rebuild(port, cookie);
    const Json done = RebuildSite::watch(*child, port, cookie, task, [](const Json&) { return false; });
    EXPECT_EQ(done.value("status", ""), "completed") << done.dump() << child->console();
    child->signal(SIGTERM);
    EXPECT_EQ(exit_code(child->wait()), 0) << child->console();
  }
  const RebuildSite::Dataset d = site->dataset();
  EXPECT_EQ(d.rows, RebuildSite::kNewRows);
  EXPECT_EQ(d.record["row_count"], d.rows);
  EXPECT_FALSE(d.shadow);
  site.reset();
}

// Datasets generated from a source's tables while the store's disk has no room for their rows
// (the configuration's has): the run fails naming the full disk in the reader's language, never
// "completed" with none made, and works once there is room.
TEST(FullDisk, DatasetsGeneratedFromTablesFailNamingTheFullDiskAndWorkOnceThereIsRoom) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  TempDir mount_point;
  const fs::path base = mount_point.path / "base";
  // The store's folder on a file system of 48 MiB of its own.
  const test_support::SmallDisk disk(base / "DataSet", "48m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  std::optional<RebuildSite> site;
  site.emplace(0, base);
  {
    // The source's table: two million rows it makes as it is read, taking no room on the disk.
    sql::sqlite::Database db(base / "DataSet" / "uploads" / "gen.db");
    db.exec("CREATE VIEW big AS WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < " +
            std::to_string(RebuildSite::kNewRows - 1) + ") SELECT i AS id, i % 7 AS grp FROM r");
  }
  const std::string no_space = "Değişiklikler kaydedilemedi: Diskte yer kalmadı (No space left on device). Diskte yer açıp tekrar deneyin.";
  auto child = site->start("60");
  const int port = child->wait_for_port();
  ASSERT_NE(port, 0) << child->console();
  const std::string cookie = RebuildSite::sign_in_admin(port);
  ASSERT_FALSE(cookie.empty()) << child->console();
  auto generate = [&] {
    const Reply started = exchange(port, "POST", "/datasource/auto_generate_etl", cookie, "application/json",
                                   Json{{"connection_id", "c1"}, {"subject_id", 1}, {"tables", {"big"}}}.dump());
    const Json answer = started.json();
    const std::string task = answer.is_object() ? answer.value("task_id", "") : "";
    EXPECT_FALSE(task.empty()) << what_happened(*child, started);
    return task.empty() ? Json::object() : RebuildSite::watch(*child, port, cookie, task, [](const Json&) { return false; });
  };
  {
    const test_support::DiskFiller full(base / "DataSet", 0);
    const Json failed = generate();
    EXPECT_EQ(failed.value("status", ""), "failed") << failed.dump() << child->console();
    EXPECT_THAT(failed.contains("error") && failed["error"].is_string() ? failed["error"].get<std::string>() : "",
                HasSubstr(no_space))
        << failed.dump();
    const Json result = failed.value("result", Json());
    EXPECT_EQ(result.is_object() ? result.value("created_count", -1) : -1, 0) << failed.dump();
    ASSERT_FALSE(failed.contains("what_happened")) << failed.dump();
  }
  const Json done = generate();
  EXPECT_EQ(done.value("status", ""), "completed") << done.dump() << child->console();
  EXPECT_EQ(done.value("message", ""), "Tamamlandı: 1/1 tablo") << done.dump();
  child->signal(SIGTERM);
  EXPECT_EQ(exit_code(child->wait()), 0);
  site.reset();
}

}  // namespace
}  // namespace vx::server::testing
