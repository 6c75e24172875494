// The operations log database: schema, row defaults, session upsert, pruning by age and by size,
// failures.
#include "app/telemetry/telemetry_store.h"

#include "telemetry_test_support.h"

#include <gtest/gtest.h>

namespace vx::telemetry {
namespace {

using namespace testing;
using std::chrono::days;
using std::chrono::microseconds;

// 2026-03-10T12:00:00Z
const TimePoint kNow = TimePoint(std::chrono::seconds(1773144000));

std::string describe_columns(const std::string& db, const std::string& table) {
  std::string out;
  for (const Json& c : rows(db, "PRAGMA table_info(" + table + ")")) {
    if (!out.empty()) out += ", ";
    out += c["name"].get<std::string>() + " " + c["type"].get<std::string>();
    if (c["notnull"] == 1) out += " NN";
    if (c["pk"] == 1) out += " PK";
  }
  return out;
}

TEST(TelemetryStore, SchemaHasTheTablesColumnsAndIndexes) {
  StoreFixture f;
  f.store->init_telemetry_db();
  const std::string db = f.db_file();
  EXPECT_EQ(db, (f.dir.path / "config" / "ops_telemetry.db").string());

  const std::pair<const char*, const char*> tables[] = {
      {"request_logs",
       "id INTEGER PK, created_at TEXT NN, method TEXT NN, path TEXT NN, endpoint TEXT, user_id TEXT, "
       "user_code TEXT, role TEXT, ip_address TEXT, status_code INTEGER, duration_ms REAL, query_string TEXT"},
      {"active_sessions",
       "session_key TEXT PK, user_id TEXT, user_code TEXT, role TEXT, ip_address TEXT, last_path TEXT, "
       "last_seen_at TEXT NN, last_duration_ms REAL"},
      {"job_runs",
       "id INTEGER PK, created_at TEXT NN, job_type TEXT NN, job_id TEXT, job_name TEXT, status TEXT NN, "
       "started_at TEXT, finished_at TEXT, duration_ms REAL, message TEXT"},
      {"error_logs",
       "id INTEGER PK, created_at TEXT NN, source_type TEXT NN, source_name TEXT, user_id TEXT, path TEXT, "
       "error_message TEXT NN, traceback_text TEXT"},
      {"system_snapshots",
       "id INTEGER PK, created_at TEXT NN, cpu_percent REAL, memory_percent REAL, disk_percent REAL, "
       "process_count INTEGER, app_cpu_percent REAL, app_memory_mb REAL"},
  };
  for (const auto& [table, columns] : tables) EXPECT_EQ(describe_columns(db, table), columns) << table;

  // The four logs count ids with AUTOINCREMENT, so pruned numbers are never handed out again.
  for (const char* table : {"request_logs", "job_runs", "error_logs", "system_snapshots"}) {
    // table_info does not report AUTOINCREMENT, but sqlite_master keeps the text of the CREATE
    // TABLE statement, so the keyword is looked for there.
    auto sql = rows(db, std::string("SELECT sql FROM sqlite_master WHERE name = '") + table + "'");
    EXPECT_NE(sql.at(0)["sql"].get<std::string>().find("AUTOINCREMENT"), std::string::npos) << table;
  }

  // Index, table, first key column, and the desc flag as index_xinfo reports it: 1 for a
  // descending key, 0 for an ascending one.
  const std::tuple<const char*, const char*, const char*, int> indexes[] = {
      {"idx_request_logs_created_at", "request_logs", "created_at", 1},
      {"idx_request_logs_path", "request_logs", "path", 0},
      {"idx_active_sessions_last_seen", "active_sessions", "last_seen_at", 1},
      {"idx_job_runs_created_at", "job_runs", "created_at", 1},
      {"idx_error_logs_created_at", "error_logs", "created_at", 1},
      {"idx_system_snapshots_created_at", "system_snapshots", "created_at", 1},
  };
  // The total catches an index added without being listed above, which the loop would not notice.
  // The index SQLite makes itself for the text primary key of active_sessions is named
  // sqlite_autoindex_..., so the pattern leaves it out.
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'").size(), 6u);
  for (const auto& [index, table, column, desc] : indexes) {
    auto owner = rows(db, std::string("SELECT tbl_name FROM sqlite_master WHERE name = '") + index + "'");
    // Stops the test here when the index is missing, since owner[0] on an empty result would be
    // undefined behaviour.
    ASSERT_EQ(owner.size(), 1u) << index;
    EXPECT_EQ(owner[0]["tbl_name"], table);
    // Row 0 is the first key column. index_xinfo is used because index_info does not tell the sort
    // direction.
    auto key = rows(db, std::string("PRAGMA index_xinfo(") + index + ")");
    EXPECT_EQ(key.at(0)["name"], column) << index;
    EXPECT_EQ(key.at(0)["desc"], desc) << index;
  }
  // WAL mode is recorded in the database file, so this separate connection sees what
  // init_telemetry_db() chose.
  EXPECT_EQ(rows(db, "PRAGMA journal_mode").at(0)["journal_mode"], "wal");
}

TEST(TelemetryStore, TheDatabaseIsTheServersOwn) {
  // It names users and their addresses: no other account on the machine may read it, also when
  // an older run left it readable.
  auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; };
  const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
  StoreFixture f;
  f.store->init_telemetry_db();
  EXPECT_EQ(mode(f.db_file()), owner_rw);
  // Loosens the file to 0644, then writes a row while it is loose: SQLite gives the -wal and -shm
  // files the mode of the database, so they may pick up the wider one. The second init has to
  // bring all of them back to 0600.
  fs::permissions(f.db_file(), owner_rw | fs::perms::group_read | fs::perms::others_read);
  f.store->record_request({{"method", "GET"}, {"path", "/"}});
  f.store->init_telemetry_db();
  EXPECT_EQ(mode(f.db_file()), owner_rw);
  for (const char* suffix : {"-wal", "-shm"}) {
    // SQLite removes both side files when the last connection closes, so their absence is no
    // failure.
    if (fs::exists(f.db_file() + suffix)) {
      EXPECT_EQ(mode(f.db_file() + suffix), owner_rw) << suffix;
    }
  }
}

TEST(TelemetryStore, InitAgainKeepsRowsAndRestoresAMissingIndex) {
  StoreFixture f;
  f.store->init_telemetry_db();
  f.store->record_request({{"path", "/a"}});
  // The temporary connection closes at the end of this statement, so the index is gone and no lock
  // is left when init runs again.
  sqlite::Database(f.db_file()).exec("DROP INDEX idx_request_logs_path");
  f.store->init_telemetry_db();
  EXPECT_EQ(rows(f.db_file(), "SELECT name FROM sqlite_master WHERE name = 'idx_request_logs_path'").size(), 1u);
  EXPECT_EQ(count(f.db_file(), "request_logs"), 1);
}

// The rules differ by column: a missing or empty created_at takes the store's clock, missing text
// mostly becomes "", and a missing number becomes NULL. A number given as 0 is kept, so "measured
// as zero" stays distinct from "not measured".
TEST(TelemetryStore, WritesFillMissingAndFalseValuesByColumn) {
  StoreFixture f;
  f.clock.set(kNow + microseconds(250));
  const std::string stamp = "2026-03-10T12:00:00.000250+00:00";
  f.store->init_telemetry_db();
  const std::string db = f.db_file();

  f.store->record_request(Json::object());
  // The same 0 has two outcomes: status_code and duration_ms store it, while user_id, a text
  // column, turns it into "" and not "0". The next record's user_id of 7 is kept as "7", and its
  // key without a column is dropped without an error.
  f.store->record_request({{"created_at", ""}, {"status_code", 0}, {"duration_ms", 0.0}, {"user_id", 0}});
  f.store->record_request({{"created_at", "2020-01-01T00:00:00+00:00"}, {"method", "GET"}, {"path", "/x"},
                           {"user_id", 7}, {"status_code", 200}, {"duration_ms", 12.34}, {"extra", "ignored"}});
  auto r = rows(db, "SELECT * FROM request_logs ORDER BY id");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["created_at"], stamp);
  EXPECT_EQ(r[0]["method"], "");
  EXPECT_EQ(r[0]["path"], "");
  EXPECT_EQ(r[0]["query_string"], "");
  EXPECT_TRUE(r[0]["status_code"].is_null());
  EXPECT_TRUE(r[0]["duration_ms"].is_null());
  EXPECT_EQ(r[1]["created_at"], stamp);
  EXPECT_EQ(r[1]["status_code"], 0);
  EXPECT_EQ(r[1]["duration_ms"], 0.0);
  EXPECT_EQ(r[1]["user_id"], "");
  EXPECT_EQ(r[2]["created_at"], "2020-01-01T00:00:00+00:00");
  EXPECT_EQ(r[2]["user_id"], "7");  // a number stored in a text column reads back as text
  EXPECT_EQ(r[2]["duration_ms"], 12.34);

  f.store->record_job_event({{"job_type", "etl"}, {"status", "started"}});
  auto j = rows(db, "SELECT * FROM job_runs").at(0);
  EXPECT_EQ(j["created_at"], stamp);
  EXPECT_EQ(j["job_id"], "");
  EXPECT_EQ(j["message"], "");
  // Unlike created_at, the job's start and finish times are neither filled from the clock nor set
  // to "": NULL says that the time is not known.
  EXPECT_TRUE(j["started_at"].is_null());
  EXPECT_TRUE(j["finished_at"].is_null());
  EXPECT_TRUE(j["duration_ms"].is_null());

  // error_message is NOT NULL in the schema, so this insert only succeeds because the missing
  // value is written as "".
  f.store->record_error({{"source_type", "job"}});
  auto e = rows(db, "SELECT * FROM error_logs").at(0);
  EXPECT_EQ(e["error_message"], "");
  EXPECT_EQ(e["traceback_text"], "");

  f.store->record_system_snapshot({{"cpu_percent", 0}, {"process_count", 12}});
  auto s = rows(db, "SELECT * FROM system_snapshots").at(0);
  EXPECT_EQ(s["created_at"], stamp);
  EXPECT_EQ(s["cpu_percent"], 0.0);
  EXPECT_EQ(s["process_count"], 12);
  EXPECT_TRUE(s["memory_percent"].is_null());
}

TEST(TelemetryStore, UpsertKeepsOneRowPerSessionKeyWithTheLatestValues) {
  StoreFixture f;
  f.clock.set(kNow);
  f.store->init_telemetry_db();
  const std::string db = f.db_file();
  f.store->upsert_active_session({{"session_key", "k"}, {"user_code", "ayse"}, {"role", "admin"},
                                  {"last_path", "/a"}, {"last_seen_at", "2026-03-10T11:00:00+00:00"},
                                  {"last_duration_ms", 5.0}});
  // An upsert replaces the whole row and merges nothing: role was "admin" and is now "", the
  // duration goes from 5.0 to NULL, and last_seen_at moves from the given 11:00 to the clock's
  // 12:00.
  f.store->upsert_active_session({{"session_key", "k"}, {"user_code", ""}, {"last_path", "/b"}});
  f.store->upsert_active_session({{"last_path", "/c"}});
  f.store->upsert_active_session({{"last_path", "/d"}});

  auto r = rows(db, "SELECT * FROM active_sessions ORDER BY session_key");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["session_key"], "");  // writes without a key share the row of the empty key
  EXPECT_EQ(r[0]["last_path"], "/d");
  EXPECT_EQ(r[1]["session_key"], "k");
  EXPECT_EQ(r[1]["user_code"], "");
  EXPECT_EQ(r[1]["role"], "");
  EXPECT_EQ(r[1]["last_path"], "/b");
  EXPECT_EQ(r[1]["last_seen_at"], "2026-03-10T12:00:00+00:00");
  EXPECT_TRUE(r[1]["last_duration_ms"].is_null());
}

TEST(TelemetryStore, PruningDeletesStrictlyOlderRowsPerTableInOneGo) {
  StoreFixture f;
  f.store->init_telemetry_db();
  const std::string db = f.db_file();
  const std::pair<const char*, int> retention[] = {
      {"request_logs", 14}, {"active_sessions", 7}, {"job_runs", 30}, {"error_logs", 30}, {"system_snapshots", 7}};
  // Runs across all tables so that each session gets a key of its own (s3, s4 and s5 here). With a
  // shared key the upsert would fold the three rows into one and the count of 2 below could not
  // hold.
  int n = 0;
  for (const auto& [table, keep_days] : retention) {
    // For request_logs this is 14 days before kNow, 2026-02-24T12:00:00: a row stamped
    // 11:59:59.999999 goes, one stamped 12:00:00 stays.
    const TimePoint cutoff = kNow - days(keep_days);
    // Just past the cut-off (goes), at it exactly (stays), in the future (stays).
    for (TimePoint t : {cutoff - microseconds(1), cutoff, kNow + days(1)}) {
      // One row serves every table: active_sessions ages by last_seen_at, the logs by created_at,
      // and keys a table has no column for are ignored.
      Json row = {{"created_at", format_utc_iso(t)}, {"last_seen_at", format_utc_iso(t)},
                  {"session_key", "s" + std::to_string(n++)}};
      const std::string name = table;
      if (name == "request_logs") f.store->record_request(row);
      if (name == "active_sessions") f.store->upsert_active_session(row);
      if (name == "job_runs") f.store->record_job_event(row);
      if (name == "error_logs") f.store->record_error(row);
      if (name == "system_snapshots") f.store->record_system_snapshot(row);
    }
  }
  // Read before pruning. Three request rows were written, so this is 3.
  const auto top_id = rows(db, "SELECT MAX(id) AS m FROM request_logs").at(0)["m"].get<std::int64_t>();

  f.clock.set(kNow);
  f.store->prune_old_data();
  for (const auto& [table, keep_days] : retention) EXPECT_EQ(count(db, table), 2) << table;

  // Ids keep rising after pruning.
  sqlite::Database(db).exec("DELETE FROM request_logs");
  // With the table empty, a plain rowid would start again at 1. AUTOINCREMENT remembers the
  // highest id ever used, so this row gets a number above 3.
  f.store->record_request(Json::object());
  EXPECT_GT(rows(db, "SELECT id FROM request_logs").at(0)["id"].get<std::int64_t>(), top_id);

  StoreFixture empty;
  empty.store->init_telemetry_db();
  EXPECT_NO_THROW(empty.store->prune_old_data());
}

TEST(TelemetryStore, FailuresReachTheCallerAndLeaveNoRow) {
  StoreFixture f;
  // Before the schema exists: the write fails, the file is there without tables.
  EXPECT_THROW(f.store->record_request(Json::object()), sql::Error);
  EXPECT_TRUE(fs::exists(f.db_file()));
  EXPECT_TRUE(rows(f.db_file(), "SELECT name FROM sqlite_master WHERE type = 'table'").empty());

  f.store->init_telemetry_db();
  EXPECT_THROW(f.store->record_request(Json::array({1})), std::invalid_argument);
  EXPECT_THROW(f.store->record_request({{"path", Json::array({"a"})}}), std::invalid_argument);
  // The inner braces make the object {"a": 1}, which like the array above cannot be stored in a
  // column.
  EXPECT_THROW(f.store->record_error({{"path", {{"a", 1}}}}), std::invalid_argument);
  EXPECT_EQ(count(f.db_file(), "request_logs"), 0);
  EXPECT_EQ(count(f.db_file(), "error_logs"), 0);
}

TEST(TelemetryStore, TimeStampsDropAZeroFraction) {
  EXPECT_EQ(format_utc_iso(kNow), "2026-03-10T12:00:00+00:00");
  EXPECT_EQ(format_utc_iso(kNow + microseconds(1)), "2026-03-10T12:00:00.000001+00:00");
  // 999 ns is cut down to 0 whole microseconds, not rounded up to 1, and the zero fraction is then
  // left out.
  EXPECT_EQ(format_utc_iso(kNow + std::chrono::nanoseconds(999)), "2026-03-10T12:00:00+00:00");
  // Text order is time order across the fraction's presence.
  EXPECT_LT(format_utc_iso(kNow), format_utc_iso(kNow + microseconds(1)));
}

}  // namespace
}  // namespace vx::telemetry

namespace vx::telemetry {
namespace {

using namespace testing;

// Clears the hook on every way out of the scope, also when a failed ASSERT returns early, so that
// later tests do not inherit the failure. It resets to no hook instead of the previous one, so
// guards must not be nested.
struct FailHookGuard {
  explicit FailHookGuard(std::function<bool(std::string_view)> hook) { sql::set_fail_hook(std::move(hook)); }
  ~FailHookGuard() { sql::set_fail_hook(nullptr); }
};

// The row from 2000 is long past its 14 days, yet it must survive when the delete on another table
// fails: pruning takes effect for all tables or for none. The second call, without the hook,
// removes it, which shows that the row was due and that the store still works after the failure.
TEST(TelemetryStore, APruningFailureKeepsEveryRow) {
  StoreFixture f;
  f.store->init_telemetry_db();
  f.store->record_request({{"created_at", "2000-01-01T00:00:00+00:00"}});
  f.clock.set(TimePoint(std::chrono::seconds(1773144000)));
  {
    FailHookGuard fail([](std::string_view sql) { return sql.find("DELETE FROM error_logs") != sql.npos; });
    EXPECT_THROW(f.store->prune_old_data(), sql::Error);
  }
  EXPECT_EQ(count(f.db_file(), "request_logs"), 1);
  f.store->prune_old_data();
  EXPECT_EQ(count(f.db_file(), "request_logs"), 0);
}

TEST(TelemetryStore, StartUpPrunesByAgeThenBySizeOldestFirstAndCompactsAnOversizedFile) {
  constexpr std::uint64_t kLimit = 1 << 20;
  TempDir dir;
  FixedClock clock;
  std::vector<std::string> printed;
  // Written by a run whose limit was larger: 12000 rows (some 3.5 MB), the first 2000 past
  // their 14 days.
  {
    // The limit of 64 MiB lets the file grow well past the 1 MiB that the second store allows. The
    // connection and this store are gone at the end of the block, before the other store opens the
    // file.
    TelemetryStore large(dirs_in(dir.path), nullptr, clock.clock(), std::uint64_t(64) << 20);
    large.init_telemetry_db();
    KeptConnection kept(large);
    std::vector<TelemetryRow> batch;
    // In a fresh table row i gets id i + 1, so ids 1 to 2000 are 20 days old and 2001 to 12000
    // about one day old. Adding i seconds makes time rise with the id within each group, so
    // "oldest" and "lowest id" mean the same.
    for (int i = 0; i < 12000; ++i)
      batch.push_back({TelemetryTable::request_logs,
                       {{"created_at", format_utc_iso(kNow - days(i < 2000 ? 20 : 1) + std::chrono::seconds(i))},
                        {"path", "/p/" + std::to_string(i)}, {"query_string", std::string(150, 'q')}}});
    kept.write_batch(batch);
  }
  TelemetryStore store(dirs_in(dir.path), [&printed](const std::string& line) { printed.push_back(line); }, clock.clock(), kLimit);
  // Checks the premise: if the file were already small, the size checks below would pass without
  // anything having been trimmed.
  ASSERT_GT(fs::file_size(store.DB_FILE()), 3 * kLimit);
  clock.set(kNow);
  store.prune_old_data();
  // Deleted rows leave free pages inside an SQLite file, so deleting alone need not make it
  // smaller. The size on disk is therefore checked only after this step.
  store.shrink_to_limit();
  EXPECT_LE(fs::file_size(store.DB_FILE()), kLimit);
  const std::vector<Json> kept = rows(store.DB_FILE(), "SELECT MIN(id) AS lo, MAX(id) AS hi, COUNT(*) AS n FROM request_logs");
  EXPECT_EQ(kept[0]["hi"], 12000) << "the newest rows stay";
  // Holds only if the ids left have no gap: with lo at 9001, for example, exactly 3000 rows must
  // remain.
  EXPECT_EQ(kept[0]["n"], 12000 - kept[0]["lo"].get<std::int64_t>() + 1) << "the oldest went first";
  // Pruning by age alone would leave lo at 2001, so a higher value proves that rows within their
  // retention went as well, for size.
  EXPECT_GT(kept[0]["lo"].get<std::int64_t>(), 2001) << "past the retention, then by size";
  // Guards against the opposite mistake, reaching the limit by throwing away nearly everything.
  EXPECT_GT(kept[0]["n"].get<std::int64_t>(), 1000);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_NE(printed[0].find("oldest rows removed"), std::string::npos) << printed[0];
  EXPECT_NE(printed[1].find("[Telemetry] The operations log was compacted from "), std::string::npos) << printed[1];

  // A file within its limit is neither pruned by size nor compacted.
  printed.clear();
  // The clock has not moved, so no row has newly passed its retention, and a start-up with nothing
  // to do must print nothing.
  store.prune_old_data();
  store.shrink_to_limit();
  EXPECT_TRUE(printed.empty());
}

}  // namespace
}  // namespace vx::telemetry
