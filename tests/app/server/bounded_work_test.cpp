// The built server against a signed-in user who tries to take it down or to read what is not
// theirs, through real sockets: heavy chart previews over three million rows, query-builder runs
// on the real PostgreSQL and MariaDB without a row limit or with a sleep, a zip-bomb workbook
// and an over-wide CSV, stored paths outside the uploads, and the modes of an older base folder.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/frame/readers_xlsx_fixture.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/sql/pg_client.h"
#include "platform/sql/sqlite_database.h"
#include "support/fixture_files.h"
#include "support/test_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

std::uint64_t status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size()));
  return 0;
}

class BoundedWork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    test_support::put_file(base.path / "config" / "company_profile.json",
                           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  }

  void start(std::vector<std::string> env = {}) {
    env.push_back("VEXORANT_BASE_DIR=" + base.path.string());
    env.push_back("VEXORANT_ENV=production");
    env.push_back("VEXORANT_INITIAL_ADMIN_PASSWORD=" + std::string(kAdminPassword));
    env.push_back("PORT=0");
    child = std::make_unique<Child>(base.path, std::vector<std::string>{}, env);
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    admin = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(admin.empty()) << child->console();
  }

  // A user restricted to subject 1, signed in.
  std::string user_session() {
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", "ayse"}, {"customer_display_name", "Ayşe"},
                                            {"password", "ayse-pass-1"}, {"role", "user"}, {"allowed_subjects", "1"}}));
    EXPECT_LT(added.status, 400) << added.body;
    return sign_in(port, "ayse", "ayse-pass-1");
  }

  Reply post_json(const std::string& path, const Json& body, const std::string& cookie) {
    return exchange(port, "POST", path, cookie, "application/json", body.dump());
  }

  // A build of `sql` from the source `source` as the query `name` (the first one makes its
  // dataset, later ones, naming `query_id`, rebuild it), waited for at most `wait`: its task's
  // record, empty when it did not start. The first build's query id goes to `query_id`.
  Json build_query(const std::string& cookie, const std::string& source, const std::string& name, const std::string& sql,
                   std::string& query_id, std::chrono::seconds wait) {
    Json body = {{"subject_id", 1}, {"name", name}, {"sql", sql},
                 {"diagram_data", {{"connectionId", source}, {"nodes", Json::array()}, {"links", Json::array()}}}};
    if (!query_id.empty()) body["query_id"] = query_id;
    const Reply started = post_json("/query_builder/save_query", body, cookie);
    EXPECT_EQ(started.status, 200) << started.body.substr(0, 300);
    Json task;
    if (started.status != 200) return task;
    const std::string id = started.json()["task_id"].get<std::string>();
    const auto give_up = Clock::now() + wait;
    do {
      task = exchange(port, "GET", "/api/task_status/" + id, cookie).json();
      const std::string status = task.value("status", std::string());
      if (status == "completed" || status == "failed") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < give_up);
    if (query_id.empty() && task.contains("result") && task["result"].is_object())
      query_id = task["result"].value("query_id", std::string());
    return task;
  }

  fs::path uploads() const { return base.path / "DataSet" / "uploads"; }

  static constexpr const char* kAdminPassword = "admin-pass-1";
  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
  std::string admin;
};

// Three million rows (or `rows`) made directly in the store, and a subject that lists them as
// its dataset.
void three_million_rows(const fs::path& base, long rows = 3'000'000) {
  store::set_store_base_dir(base.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_1_heavy AS SELECT CAST(range // 3 AS DOUBLE) AS x, 'g' || CAST(range % 7 AS VARCHAR) AS grp, "
                  "CAST(range % 1000 AS DOUBLE) AS v FROM range(" + std::to_string(rows) + ")");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  test_support::put_file(base / "config" / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true,
                              "etl": [{"id": "heavy", "name": "Hareketler", "duckdb_table": "etl_1_heavy", "row_count": 3000000}]}]})");
}

// The limits the store's engine names in its out-of-memory errors in `log` ("could not allocate
// block of size 2.0 KiB (166.0 KiB/256.0 KiB used)": 256 KiB), in bytes.
std::vector<double> engine_limits_named(const std::string& log) {
  static const std::regex used(R"(\(([0-9.]+) (bytes|KiB|MiB|GiB)/([0-9.]+) (bytes|KiB|MiB|GiB) used\))");
  const std::map<std::string, double> scale = {{"bytes", 1}, {"KiB", 1024}, {"MiB", 1024 * 1024}, {"GiB", 1024.0 * 1024 * 1024}};
  std::vector<double> out;
  for (std::sregex_iterator it(log.begin(), log.end(), used), end; it != end; ++it)
    out.push_back(std::stod((*it)[3]) * scale.at((*it)[4]));
  return out;
}

// Two administrators build datasets from a source at once: the second rebuilds a large one, round
// after round, while the first rebuilds a small one again and again beside it; an ordinary user's
// heavy previews come in bursts that end and go quiet. The memory hand-back after a quiet spell,
// and each build's hand-back of the blocks it wrote, fall while the other build runs. The store's
// memory limit is never lowered under running work: every build completes, its statistics are
// kept, the store never gives up, and no engine error names a limit under a megabyte (the work
// fits the default limit many times over: nothing here runs out of memory at all).
TEST_F(BoundedWork, DatasetBuildsOfTwoAdministratorsCompleteBesideBurstsAndQuietSpells) {
  three_million_rows(base.path);
  fs::create_directories(uploads());
  const fs::path source_file = uploads() / "0123456789abcdef_kaynak.db";
  {
    sql::sqlite::Database db(source_file);
    db.exec("CREATE TABLE t AS WITH RECURSIVE r(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM r WHERE k < 1499999) "
            "SELECT k, lower(hex(randomblob(16))) AS h, k % 997 * 0.5 AS v, 'x' || (k % 5000) AS g, "
            "lower(hex(randomblob(8))) AS e FROM r");
  }
  start();
  const std::string user = user_session();
  ASSERT_FALSE(user.empty());
  const Reply second = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                form_text({{"customer_code", "mehmet"}, {"customer_display_name", "Mehmet"},
                                           {"password", "mehmet-pass-1"}, {"role", "admin"}}));
  ASSERT_LT(second.status, 400) << second.body.substr(0, 300);
  const std::string admins[] = {admin, sign_in(port, "mehmet", "mehmet-pass-1")};
  ASSERT_FALSE(admins[1].empty());
  const Reply saved = exchange(port, "POST", "/datasource/save_connection", admin, "application/x-www-form-urlencoded",
                               form_text({{"provider", "sqlite"}, {"name", "kaynak"}, {"database", source_file.string()}}));
  ASSERT_EQ(saved.status, 200) << saved.body.substr(0, 300);
  const std::string source = saved.json()["connection_id"].get<std::string>();

  // Bursts of previews, each followed by a quiet spell longer than the server waits before it
  // hands memory back, until the builds are done.
  std::atomic<bool> builds_done = false;
  std::atomic<int> bursts = 0;
  std::thread heavy([&] {
    const Json preview = {{"subject_id", 1}, {"period", "heavy"},
                          {"metric_spec", {{"chart_family", "bar"}, {"x_dimension", "grp"},
                                           {"measures", {{{"column", "v"}, {"aggregation", "sum"}}}}}}};
    while (!builds_done) {
      std::vector<std::thread> burst;
      for (int i = 0; i < 2; ++i) burst.emplace_back([&] { EXPECT_EQ(post_json("/api/preview_chart", preview, user).status, 200); });
      for (auto& t : burst) t.join();
      ++bursts;
      for (int i = 0; i < 110 && !builds_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // Administrator a's build of its dataset (the first one makes it, later ones rebuild it),
  // waited for: its task's record.
  const char* sql[] = {"SELECT * FROM t WHERE k < 10000", "SELECT * FROM t"};
  std::string query_ids[2];
  std::mutex outcomes_lock;
  std::map<std::string, int> outcomes;
  const auto build = [&](int a) {
    const Json task = build_query(admins[a], source, "Kaynak " + std::to_string(a), sql[a], query_ids[a], std::chrono::seconds(600));
    if (task.is_null()) return task;
    const std::string status = task.value("status", std::string());
    EXPECT_EQ(status, "completed") << "administrator " << a + 1 << ": " << task.dump().substr(0, 300);
    std::lock_guard lock(outcomes_lock);
    ++outcomes[status + (task.contains("error") && task["error"].is_string() ? ": " + task["error"].get<std::string>() : "")];
    return task;
  };
  // Each round, the large build once and the small one again and again until it is done.
  constexpr int kRounds = 20;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> large_done = false;
    std::thread second([&] {
      build(1);
      large_done = true;
    });
    do build(0);
    while (!large_done);
    second.join();
  }
  builds_done = true;
  heavy.join();
  ASSERT_TRUE(child->running()) << child->console().substr(0, 2000);
  const std::string log = child->console();
  std::printf("builds beside %d bursts:", bursts.load());
  for (const auto& [outcome, n] : outcomes) std::printf(" %d x %s;", n, outcome.substr(0, 80).c_str());
  std::printf("\n");
  for (const double limit : engine_limits_named(log))
    EXPECT_GE(limit, 1024.0 * 1024) << "an engine error named a limit of " << limit << " bytes";
  for (const char* fault : {"profile rows could not be read", "Out of Memory", "database has been invalidated"}) {
    const std::size_t at = log.find(fault);
    EXPECT_EQ(at, std::string::npos) << log.substr(at < 600 ? 0 : at - 600, 1200);
  }
  EXPECT_GE(bursts.load(), 2) << "the builds ran beside fewer than two quiet spells";
}

// The session `cookie` after it switched to `lang`.
std::string in_language(int port, const std::string& cookie, const std::string& lang) {
  const Reply r = exchange(port, "GET", "/set_language/" + lang, cookie);
  const std::size_t at = r.head.find("session=");
  return at == std::string::npos ? cookie : r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
}

// Eight users' bursts of count-distinct reads of three million distinct texts fill the store's
// small memory while two administrators rebuild their datasets from a 200,000-row source, each
// build after the last: a build short of memory beside the reads waits for them and runs again,
// so every build completes, its table holding the source's rows once each. Then, with nothing
// else on the store, a build of a value larger than the store's memory fails naming the limit in
// its starter's language.
TEST_F(BoundedWork, BuildsBesideReadsThatFillTheStoresMemoryCompleteAndOneShortAloneNamesTheLimit) {
  constexpr int kLimitMib = 192, kBuilds = 5;
  store::set_store_base_dir(base.path.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_1_heavy AS SELECT range AS k, md5(CAST(range AS VARCHAR)) AS h FROM range(3000000)");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  test_support::put_file(base.path / "config" / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true,
                              "etl": [{"id": "heavy", "name": "Hareketler", "duckdb_table": "etl_1_heavy", "row_count": 3000000}]}]})");
  fs::create_directories(uploads());
  const fs::path source_file = uploads() / "0123456789abcdef_kaynak.db";
  {
    sql::sqlite::Database db(source_file);
    db.exec("CREATE TABLE t AS WITH RECURSIVE r(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM r WHERE k < 199999) "
            "SELECT k, lower(hex(randomblob(16))) AS h, k % 997 * 0.5 AS v, 'x' || (k % 5000) AS g, "
            "lower(hex(randomblob(8))) AS e FROM r");
    // One text of 32 MB: more than the small store can hold at once.
    db.exec("CREATE TABLE one_large AS SELECT 1 AS k, hex(randomblob(16000000)) AS w");
  }
  start({"VEXORANT_STORE_MEMORY_MB=" + std::to_string(kLimitMib), "VEXORANT_HEAVY_REQUESTS=8"});
  std::vector<std::string> readers;
  for (int i = 0; i < 8; ++i) {
    const std::string code = "okur" + std::to_string(i);
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", code}, {"customer_display_name", code}, {"password", code + "-pass"},
                                            {"role", "user"}, {"allowed_subjects", "1"}}));
    ASSERT_LT(added.status, 400) << added.body.substr(0, 300);
    readers.push_back(sign_in(port, code, code + "-pass"));
    ASSERT_FALSE(readers.back().empty());
  }
  const Reply second = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                form_text({{"customer_code", "mehmet"}, {"customer_display_name", "Mehmet"},
                                           {"password", "mehmet-pass-1"}, {"role", "admin"}}));
  ASSERT_LT(second.status, 400) << second.body.substr(0, 300);
  // The second administrator reads English.
  std::string admins[] = {admin, in_language(port, sign_in(port, "mehmet", "mehmet-pass-1"), "en")};
  const Reply saved = exchange(port, "POST", "/datasource/save_connection", admin, "application/x-www-form-urlencoded",
                               form_text({{"provider", "sqlite"}, {"name", "kaynak"}, {"database", source_file.string()}}));
  ASSERT_EQ(saved.status, 200) << saved.body.substr(0, 300);
  const std::string source = saved.json()["connection_id"].get<std::string>();

  // Administrator a's build of `sql` as the query `name` (the first one makes its dataset, later
  // ones rebuild it), waited for: its task's record.
  const auto build = [&](int a, const std::string& name, const std::string& sql, std::string& query_id) {
    return build_query(admins[a], source, name, sql, query_id, std::chrono::seconds(900));
  };

  std::atomic<bool> builds_done = false;
  std::atomic<int> bursts = 0;
  std::mutex statuses_lock;
  std::map<int, int> read_statuses;
  std::thread heavy([&] {
    while (!builds_done) {
      std::vector<std::thread> burst;
      for (const std::string& reader : readers)
        burst.emplace_back([&] {
          const Reply r = exchange(port, "GET", "/api/get_stat_data?etl_id=heavy&operation=count_distinct&column=h", reader);
          // Bounded answers only: the count, the store's bound, a busy or timed-out slot.
          EXPECT_TRUE(r.status == 200 || r.status == 413 || r.status == 503 || r.status == 504) << r.status << " " << r.body.substr(0, 300);
          std::lock_guard lock(statuses_lock);
          ++read_statuses[r.status];
        });
      for (auto& t : burst) t.join();
      ++bursts;
    }
  });
  std::string query_ids[2];
  std::mutex outcomes_lock;
  std::map<std::string, int> outcomes;
  std::vector<std::thread> administrators;
  for (int a = 0; a < 2; ++a)
    administrators.emplace_back([&, a] {
      for (int round = 1; round <= kBuilds; ++round) {
        const Json task = build(a, "Kaynak " + std::to_string(a), "SELECT * FROM t", query_ids[a]);
        const std::string status = task.value("status", std::string());
        EXPECT_EQ(status, "completed") << "administrator " << a + 1 << ", build " << round << ": " << task.dump().substr(0, 400);
        std::lock_guard lock(outcomes_lock);
        ++outcomes[status + (task.contains("error") && task["error"].is_string() ? ": " + task["error"].get<std::string>() : "")];
      }
    });
  for (auto& t : administrators) t.join();
  builds_done = true;
  heavy.join();
  ASSERT_TRUE(child->running()) << child->console().substr(0, 2000);
  std::printf("%d builds beside %d bursts of 8 reads at %d MiB:", 2 * kBuilds, bursts.load(), kLimitMib);
  for (const auto& [outcome, n] : outcomes) std::printf(" %d x %s;", n, outcome.substr(0, 100).c_str());
  std::printf(" reads:");
  for (const auto& [status, n] : read_statuses) std::printf(" %d x %d;", n, status);
  std::printf("\n");
  std::fflush(stdout);
  EXPECT_GE(bursts.load(), 2) << "the builds ran beside fewer than two bursts";
  // What the store said of a build that failed.
  const std::string log = child->console();
  for (std::size_t at = log.find("create_table_from_chunks hatası"); at != std::string::npos;
       at = log.find("create_table_from_chunks hatası", at + 1))
    ADD_FAILURE() << log.substr(at, log.find('\n', at) - at);

  // A build that ran again left neither half a table nor a row twice.
  const Json subjects = json::loads(os::read_file(base.path / "config" / "subjects.json"));
  int datasets = 0;
  for (const Json& etl : subjects["subjects"][0]["etl"]) {
    if (etl.value("id", "") == "heavy") continue;
    ++datasets;
    const std::string id = etl.value("id", "");
    SCOPED_TRACE(etl.value("name", ""));
    EXPECT_EQ(exchange(port, "GET", "/api/get_stat_data?etl_id=" + id, admin).json().value("value", Json()), 200000);
    EXPECT_EQ(exchange(port, "GET", "/api/get_stat_data?etl_id=" + id + "&operation=count_distinct&column=k", admin)
                  .json().value("value", Json()), 200000);
  }
  EXPECT_EQ(datasets, 2);

  // Alone on a store of less memory than one of the source's values, a build fails naming the
  // limit, in its starter's language.
  child.reset();
  start({"VEXORANT_STORE_MEMORY_MB=16"});
  admins[0] = admin;
  admins[1] = in_language(port, sign_in(port, "mehmet", "mehmet-pass-1"), "en");
  const struct {
    int admin;
    const char* error;
  } alone[] = {
      {0, "Veri kümesi yazılamadı: veri deposunun belleği 16 MiB sınırında tükendi."},
      {1, "The dataset could not be written: the store ran out of memory at its limit of 16 MiB."},
  };
  for (const auto& c : alone) {
    std::string query_id;
    const Json task = build(c.admin, "Büyük " + std::to_string(c.admin), "SELECT * FROM one_large", query_id);
    EXPECT_EQ(task.value("status", std::string()), "failed") << task.dump().substr(0, 400);
    EXPECT_EQ(task.value("error", Json()), Json(c.error)) << task.dump().substr(0, 400);
  }
}

// The rows of a store table as one count read on `conn`.
struct CountSink : sql::client::RowSink {
  std::int64_t value = -1;
  void cell(std::size_t, const sql::client::Cell& c) override { value = c.i; }
};

// A read of a dataset of at most 100,000 rows is short: with the one slot long reads may take
// held by a query that waits on a lock the test holds, the widget's and the chart's reads of the
// dataset of exactly 100,000 rows are answered at once, while those of 100,001 rows wait in the
// queue until the slot is free.
TEST_F(BoundedWork, ADatasetOfExactlyTheShortReadBoundIsAShortReadAndOneRowMoreIsNot) {
  const auto pg = vx::testing::test_server("PG");
  ASSERT_TRUE(pg.has_value()) << vx::testing::missing_server_message("PG");
  store::set_store_base_dir(base.path.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_1_edge AS SELECT range AS k, 'g' || CAST(range % 7 AS VARCHAR) AS g FROM range(100000)");
    conn->execute("CREATE TABLE etl_1_past AS SELECT range AS k, 'g' || CAST(range % 7 AS VARCHAR) AS g FROM range(100001)");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  test_support::put_file(base.path / "config" / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true,
                              "etl": [{"id": "edge", "name": "Sınırda", "duckdb_table": "etl_1_edge", "row_count": 100000},
                                      {"id": "past", "name": "Sınırın ötesi", "duckdb_table": "etl_1_past", "row_count": 100001}]}]})");
  test_support::put_file(base.path / "config" / "charts_config.json", R"({"charts": [
      {"id": 1, "title": "Sınırda", "subject_id": 1, "etl_id": "edge", "chart_type": "bar", "enabled": true, "order": 1,
       "metric_spec": {"chart_family": "bar", "x_dimension": "g", "measures": [{"column": "k", "aggregation": "sum"}]}},
      {"id": 2, "title": "Sınırın ötesi", "subject_id": 1, "etl_id": "past", "chart_type": "bar", "enabled": true, "order": 2,
       "metric_spec": {"chart_family": "bar", "x_dimension": "g", "measures": [{"column": "k", "aggregation": "sum"}]}}]})");
  // Two slots: one is kept for short reads, the other is the only one long reads may take.
  start({"VEXORANT_HEAVY_REQUESTS=2"});
  const std::string user = user_session();
  ASSERT_FALSE(user.empty());
  const Reply saved = exchange(port, "POST", "/datasource/save_connection", admin, "application/x-www-form-urlencoded",
                               form_text({{"provider", "postgresql"}, {"name", "pg"}, {"server", pg->host}, {"port", pg->port},
                                          {"database", pg->database}, {"username", pg->user}, {"password", pg->password}}));
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string pg_id = saved.json()["connection_id"].get<std::string>();

  // The long slot's holder: a query-builder run that waits for a lock the test holds (a key of
  // this process's own: other runs of the test share the server).
  const std::string key = std::to_string(::getpid());
  const auto lock_owner = sql::client::pg_connect({pg->host, pg->port, pg->database, pg->user, pg->password, "", false});
  const auto one_value = [&](const std::string& sql) {
    lock_owner->execute(sql);
    CountSink sink;
    lock_owner->fetch_many(1, sink);
    return sink.value;
  };
  const auto runs_waiting_for_the_lock = [&] {
    return one_value("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = " + key + " AND NOT granted");
  };
  std::thread holder;
  Reply held;
  const auto free_long_slot = [&] {
    one_value("SELECT CAST(pg_advisory_unlock_all() IS NULL AS INTEGER)");
    if (holder.joinable()) holder.join();
  };
  struct Free {
    const std::function<void()>& free;
    ~Free() { free(); }
  } free_at_end{free_long_slot};
  const auto hold_long_slot = [&] {
    one_value("SELECT CAST(pg_advisory_lock(" + key + ") IS NULL AS INTEGER)");
    holder = std::thread([&] {
      held = post_json("/query_builder/execute", {{"connection_id", pg_id}, {"sql_query", "SELECT pg_advisory_lock(" + key + ")"}}, admin);
    });
    for (const auto give_up = Clock::now() + std::chrono::seconds(120); runs_waiting_for_the_lock() == 0 && Clock::now() < give_up;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return runs_waiting_for_the_lock() == 1;
  };
  const auto waiting = [&] {
    const Json w = exchange(port, "GET", "/api/heavy_wait", user).json();
    return w.is_object() && w.contains("waiting") ? w["waiting"].get<int>() : -1;
  };
  struct Case {
    const char* name;
    std::string path;
    bool short_read;
  };
  const Case cases[] = {
      {"a widget's read of 100,000 rows", "/api/get_stat_data?etl_id=edge", true},
      {"a chart's data of 100,000 rows", "/api/get_chart_data/system_1", true},
      {"a widget's read of 100,001 rows", "/api/get_stat_data?etl_id=past", false},
      {"a chart's data of 100,001 rows", "/api/get_chart_data/system_2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(hold_long_slot()) << "the query-builder run never came to wait for the lock";
    std::atomic<bool> answered = false;
    Reply reply;
    std::thread sender([&] {
      reply = exchange(port, "GET", c.path, user);
      answered = true;
    });
    // Answered while the long slot is held, or seen waiting for it.
    bool waited = false;
    for (const auto give_up = Clock::now() + std::chrono::seconds(120); !answered && !waited && Clock::now() < give_up;) {
      waited = waiting() > 0;
      if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(answered || waited) << "neither answered nor waiting";
    EXPECT_EQ(waited, !c.short_read) << (c.short_read ? "it waited behind the long read" : "it was answered past the long read");
    free_long_slot();
    sender.join();
    EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    EXPECT_EQ(held.status, 200) << held.body.substr(0, 300);
  }
}

TEST_F(BoundedWork, ParallelHeavyPreviewsAreAnsweredAndSignInStaysQuick) {
  three_million_rows(base.path);
  start({"VEXORANT_STORE_MEMORY_MB=1024"});
  const std::string user = user_session();
  ASSERT_FALSE(user.empty());
  // Medians of three million rows in 7,000 groups (1,000 values of v, 7 series).
  const Json preview = {{"subject_id", 1}, {"period", "heavy"},
                        {"metric_spec", {{"chart_family", "line"}, {"x_dimension", "v"}, {"breakout_dimension", "grp"},
                                         {"measures", {{{"column", "x"}, {"aggregation", "median"}}}}}}};
  std::atomic<bool> done = false;
  double slowest_login_ms = 0;
  std::thread probe([&] {
    while (!done) {
      const auto t0 = Clock::now();
      const Reply r = exchange(port, "GET", "/login", "");
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      EXPECT_EQ(r.status, 200);
      slowest_login_ms = std::max(slowest_login_ms, ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<Reply> answers(8);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < answers.size(); ++i)
    senders.emplace_back([&, i] { answers[i] = post_json("/api/preview_chart", preview, user); });
  for (auto& t : senders) t.join();
  done = true;
  probe.join();
  const std::uint64_t peak_kib = status_kib(child->pid(), "VmHWM:");
  const std::uint64_t peak_mib = peak_kib / 1024;
  EXPECT_LT(peak_kib * 1024, 1'600'000'000u) << "peak RSS " << peak_mib << " MiB";
  std::map<int, int> statuses;
  for (const Reply& r : answers) {
    ++statuses[r.status];
    if (r.status == 200) EXPECT_TRUE(r.json().contains("chart_json")) << r.body.substr(0, 200);
    else if (r.status == 503) EXPECT_EQ(r.json()["error"], "Sunucu şu anda meşgul. Lütfen biraz sonra tekrar deneyin.");
    else if (r.status == 504) EXPECT_THAT(r.json()["error"].get<std::string>(), HasSubstr("Sorgu zaman aşımına uğradı"));
    else ADD_FAILURE() << r.status << " " << r.body.substr(0, 300);
  }
  EXPECT_GE(statuses[200], 2) << "two previews run at once for one user";
  // A request queued behind the slots would wait for one for up to 10 s: the sign-in page never
  // does (its time is printed below, not held to a speed here).
  EXPECT_LT(slowest_login_ms, 5000.0) << "the sign-in page waited as if for a heavy slot";
  RecordProperty("peak_rss_mib", static_cast<int>(peak_mib));
  std::printf("peak RSS %llu MiB; answers 200: %d, 503: %d, 504: %d; slowest /login %.1f ms\n",
              static_cast<unsigned long long>(peak_mib), statuses[200], statuses[503], statuses[504], slowest_login_ms);

  // A line of a million x values in seven series (three million groups) stops at the chart's
  // group bound before its rows become a frame, and says the result is too large.
  const Json wide = {{"subject_id", 1}, {"period", "heavy"},
                     {"metric_spec", {{"chart_family", "line"}, {"x_dimension", "x"}, {"breakout_dimension", "grp"},
                                      {"measures", {{{"column", "v"}, {"aggregation", "sum"}}}}}}};
  const Reply too_large = post_json("/api/preview_chart", wide, user);
  EXPECT_EQ(too_large.status, 413) << too_large.body.substr(0, 300);
  EXPECT_THAT(too_large.json()["error"].get<std::string>(), HasSubstr("bir filtreyle daraltın"));
}

TEST_F(BoundedWork, APreviewPastTheQueryTimeLimitAnswersTheTimeout) {
  // Twelve million rows: the grouping alone takes longer than the limit, before the chart's group
  // bound could stop the read.
  three_million_rows(base.path, 12'000'000);
  start({"VEXORANT_QUERY_TIMEOUT_S=1"});
  const Json preview = {{"subject_id", 1}, {"period", "heavy"},
                        {"metric_spec", {{"chart_family", "line"}, {"x_dimension", "x"}, {"breakout_dimension", "grp"},
                                         {"measures", {{{"column", "v"}, {"aggregation", "median"}}}}}}};
  const auto t0 = Clock::now();
  const Reply r = post_json("/api/preview_chart", preview, admin);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
  EXPECT_EQ(r.status, 504) << r.body.substr(0, 300);
  EXPECT_THAT(r.json()["error"].get<std::string>(), HasSubstr("Sorgu zaman aşımına uğradı"));
}

// The dashboard widgets' reads take the same slots and the same time limit: a filter list of
// the year-months of three million numbers read as dates (a million distinct texts tried in
// every date layout) answers the timeout, not an empty list.
TEST_F(BoundedWork, AWidgetReadPastTheQueryTimeLimitAnswersTheTimeout) {
  three_million_rows(base.path);
  start({"VEXORANT_QUERY_TIMEOUT_S=1"});
  const auto t0 = Clock::now();
  const Reply r = exchange(port, "GET", "/api/get_filter_values?etl_id=heavy&column=x&operation=year-month", admin,
                           "", "");
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
  EXPECT_EQ(r.status, 504) << r.body.substr(0, 300);
  EXPECT_THAT(r.json()["error"].get<std::string>(), HasSubstr("Sorgu zaman aşımına uğradı"));
  // A quick one in the same slots answers.
  EXPECT_EQ(exchange(port, "GET", "/api/get_stat_data?etl_id=heavy", admin, "", "").json(), (Json{{"decimals", false}, {"value", 3000000}}));
}

TEST_F(BoundedWork, QueryBuilderRunsReadAtMostTheCapAndEndAtTheSourceTimeLimit) {
  const auto pg = vx::testing::test_server("PG");
  const auto my = vx::testing::test_server("MARIADB");
  ASSERT_TRUE(pg.has_value()) << vx::testing::missing_server_message("PG");
  ASSERT_TRUE(my.has_value()) << vx::testing::missing_server_message("MARIADB");
  start({"VEXORANT_SOURCE_TIMEOUT_S=2"});
  struct Source {
    const char* provider;
    vx::testing::ServerLogin login;
    const char* many_rows;
    const char* sleep;
  };
  const Source sources[] = {
      {"postgresql", *pg, "SELECT g, md5(g::text) FROM generate_series(1,3000000) g -- no limit", "SELECT pg_sleep(600)"},
      {"mariadb", *my, "SELECT seq, md5(seq) FROM seq_1_to_3000000 -- no limit",
       "SELECT COUNT(*) FROM information_schema.columns a, information_schema.columns b, information_schema.columns c"},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.provider);
    const Reply saved = exchange(port, "POST", "/datasource/save_connection", admin, "application/x-www-form-urlencoded",
                                 form_text({{"provider", s.provider}, {"name", s.provider}, {"server", s.login.host},
                                            {"port", s.login.port}, {"database", s.login.database},
                                            {"username", s.login.user}, {"password", s.login.password}}));
    ASSERT_EQ(saved.status, 200) << saved.body;
    const std::string id = saved.json()["connection_id"].get<std::string>();
    const Reply many = post_json("/query_builder/execute", {{"connection_id", id}, {"sql_query", s.many_rows}}, admin);
    ASSERT_EQ(many.status, 200) << many.body.substr(0, 300);
    EXPECT_EQ(many.json()["row_count"], 1000);
    EXPECT_EQ(many.json()["data"].size(), 1000u);
    EXPECT_EQ(many.json()["is_limited"], true) << "the text mentions limit";
    const auto t0 = Clock::now();
    const Reply slow = post_json("/query_builder/execute", {{"connection_id", id}, {"sql_query", s.sleep}}, admin);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(20));
    EXPECT_TRUE(slow.json().contains("error")) << slow.body.substr(0, 300);
  }
}

TEST_F(BoundedWork, AZipBombAndAnOverWideCsvAreRefusedQuickly) {
  fs::create_directories(uploads());
  const fs::path bomb = uploads() / "0123456789abcdef_bomba.xlsx";
  frame::testing::XlsxSpec spec;
  spec.sheets.push_back({"Sayfa1", R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c></row>)", ""});
  frame::testing::write_xlsx(bomb.string(), spec);
  frame::testing::add_zero_entry(bomb.string(), "xl/worksheets/pad.xml", std::uint64_t(1100) << 20);
  const fs::path wide = uploads() / "0123456789abcdef_genis.csv";
  {
    std::ofstream out(wide, std::ios::binary);
    for (int i = 0; i < 1000000; ++i) out << (i ? "," : "") << "c" << i;
    out << "\n";
  }
  start();
  struct Case {
    fs::path file;
    const char* message;
  };
  for (const Case& c : {Case{bomb, "çalışma kitabı açıldığında"}, Case{wide, "16.384'ten fazla sütun"}}) {
    SCOPED_TRACE(c.file.filename().string());
    const std::uint64_t rss_before = status_kib(child->pid(), "VmRSS:");
    const std::uint64_t hwm_before = status_kib(child->pid(), "VmHWM:");
    // Refused before the work: the peak below shows nothing was expanded or read whole.
    const Reply r = post_json("/datasource/get_file_schema", {{"path", c.file.string()}}, admin);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_THAT(r.json()["error"].get<std::string>(), HasSubstr(c.file.filename().string()));
    EXPECT_THAT(r.json()["error"].get<std::string>(), HasSubstr(c.message));
    const std::uint64_t grown_kib = status_kib(child->pid(), "VmHWM:") - std::max(hwm_before, rss_before);
    EXPECT_LT(static_cast<std::int64_t>(grown_kib), 100 * 1024) << "peak grew by " << grown_kib / 1024 << " MiB";
  }
}

TEST_F(BoundedWork, PathsOutsideTheUploadsAreNeitherStoredNorRead) {
  start();
  const fs::path ops = base.path / "config" / "ops_telemetry.db";
  ASSERT_TRUE(fs::exists(ops));
  const fs::path registry_file = base.path / "config" / "db_config.json";
  const auto registry_text = [&] { return fs::exists(registry_file) ? os::read_file(registry_file) : std::string(); };
  const std::string registry_before = registry_text();
  const Reply refused = exchange(port, "POST", "/datasource/save_connection", admin, "application/x-www-form-urlencoded",
                                 form_text({{"provider", "sqlite"}, {"name", "ops"}, {"database", ops.string()}}));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["message"], "Dosya sunucuda bulunamadı (Yükleme hatası olabilir).");
  EXPECT_EQ(registry_text(), registry_before);

  // Stored by an older version: refused at use, and nothing is written beside the file.
  const fs::path outside = base.path / "elsewhere.csv";
  test_support::put_file(outside, "a,b\n1,2\n");
  Json registry = registry_before.empty() ? Json::object() : json::loads(registry_before);
  registry["excel"]["connections"] = Json::array({{{"id", "old-csv"}, {"name", "Eski"}, {"database", outside.string()}}});
  registry["sqlite"]["connections"] = Json::array({{{"id", "old-ops"}, {"name", "Ops"}, {"database", ops.string()}}});
  test_support::put_file(base.path / "config" / "db_config.json", registry.dump());
  for (const char* id : {"old-csv", "old-ops"}) {
    SCOPED_TRACE(id);
    const Reply r = post_json("/query_builder/execute", {{"connection_id", id}, {"sql_query", "SELECT * FROM active_sessions"}}, admin);
    EXPECT_EQ(r.json()["error"], "Dosya sunucuda bulunamadı (Yükleme hatası olabilir).") << r.body;
  }
  EXPECT_FALSE(fs::exists(outside.string() + ".cache.db"));
}

TEST_F(BoundedWork, AnOlderBaseFolderIsOwnerOnlyAfterStartUp) {
  for (const char* name : {"config/db_config.json", "config/subjects.json", "config/charts_config.json",
                           "config/dashboards.json", "config/user_charts.json", "DataSet/uploads/0123_satis.csv"}) {
    test_support::put_file(base.path / name, name[0] == 'D' ? "a,b\n1,2\n" : "{}");
    ::chmod((base.path / name).c_str(), 0644);
  }
  store::set_store_base_dir(base.path.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE t AS SELECT 1 AS x");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  for (const char* dir : {"config", "DataSet", "DataSet/uploads"}) ::chmod((base.path / dir).c_str(), 0755);
  ::chmod((base.path / "DataSet" / "datastudio.duckdb").c_str(), 0644);
  start();
  // A fresh upload and a save through the server are owner-only too.
  const Reply saved = exchange(port, "POST", "/add_subject", admin, "application/x-www-form-urlencoded",
                               form_text({{"name", "Yeni"}}));
  EXPECT_EQ(saved.status, 200) << saved.body;
  auto mode_of = [](const fs::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  for (const char* dir : {"config", "DataSet", "DataSet/uploads", "DataSet/temp"})
    EXPECT_EQ(mode_of(base.path / dir), 0700u) << dir;
  for (const auto& root : {base.path / "config", base.path / "DataSet"})
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
      }
    }
}

}  // namespace
}  // namespace vx::server::testing
