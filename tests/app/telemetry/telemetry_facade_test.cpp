// The recording facade: records it builds, failures it swallows, start-up pruning, and many
// threads writing at once.
#include "app/telemetry/telemetry.h"

#include "telemetry_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace vx::telemetry {
namespace {

using namespace testing;

// Calls the recording functions as the rest of the program would and reads the tables back, with
// the store's clock set to a known instant where timestamps or pruning matter. The facade hides
// failures from its callers, so a lost record shows up only as an absent row; the tests therefore
// count rows or call the store directly, which does throw. Schema creation comes before pruning at
// start-up, and a failed creation stops the pruning.
const TimePoint kNow = TimePoint(std::chrono::seconds(1773144000));  // 2026-03-10T12:00:00Z

TEST(TelemetryFacade, JobAndErrorRecordsTakeTheirDefaults) {
  FacadeFixture f;
  // The odd microseconds show that created_at keeps all six decimals, leading zeros included: 42
  // becomes ".000042".
  f.clock.set(kNow + std::chrono::microseconds(42));
  init_telemetry();

  record_job_event("alarm", 3, "Stock check", "started");
  record_job_event("etl", "t1", "Nightly", "completed",
                   {.started_at = "2026-03-10T11:00:00+00:00", .finished_at = "2026-03-10T11:01:00+00:00",
                    .duration_ms = 60000.5, .message = "ok"});
  auto j = rows(f.db_file(), "SELECT * FROM job_runs ORDER BY id");
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["created_at"], "2026-03-10T12:00:00.000042+00:00");
  EXPECT_EQ(j[0]["job_id"], "3");
  // Omitted times and durations are stored as null, while an omitted message becomes an empty
  // string; readers must tell the two apart.
  EXPECT_TRUE(j[0]["started_at"].is_null());
  EXPECT_TRUE(j[0]["finished_at"].is_null());
  EXPECT_TRUE(j[0]["duration_ms"].is_null());
  EXPECT_EQ(j[0]["message"], "");
  EXPECT_EQ(j[1]["started_at"], "2026-03-10T11:00:00+00:00");
  EXPECT_EQ(j[1]["duration_ms"], 60000.5);
  EXPECT_EQ(j[1]["message"], "ok");

  record_error("job", "boom");
  record_error("request", "bad", {.source_name = "charts.save", .user_id = 4, .path = "/x", .traceback_text = "t"});
  auto e = rows(f.db_file(), "SELECT * FROM error_logs ORDER BY id");
  ASSERT_EQ(e.size(), 2u);
  // The optional texts of an error default to empty strings, not null, and the user id is among
  // them; a numeric id such as 4 is stored as the text "4".
  for (const char* key : {"source_name", "user_id", "path", "traceback_text"}) EXPECT_EQ(e[0][key], "") << key;
  EXPECT_EQ(e[0]["error_message"], "boom");
  EXPECT_EQ(e[1]["source_name"], "charts.save");
  EXPECT_EQ(e[1]["user_id"], "4");
  EXPECT_EQ(e[1]["path"], "/x");
}

TEST(TelemetryFacade, InitPrunesOnlyAfterTheSchemaWasMade) {
  FacadeFixture f;
  // Creates the schema through the store itself, so the old row can be inserted before the
  // facade's start-up gets a chance to prune.
  f.store->init_telemetry_db();
  f.store->record_request({{"created_at", "2000-01-01T00:00:00+00:00"}});
  f.clock.set(kNow);
  {
    // Makes each statement containing "CREATE TABLE" fail, although the tables already exist from
    // the call above, so start-up sees a failed schema step.
    sql::set_fail_hook([](std::string_view sql) { return sql.find("CREATE TABLE") != sql.npos; });
    init_telemetry();  // returns normally; pruning is skipped
    // The hook has to go before the second start-up, which would otherwise fail in the same way
    // and leave the old row in place.
    sql::set_fail_hook(nullptr);
  }
  // The row from 2000 is still there, so pruning did not run; the next start-up succeeds and
  // removes it.
  EXPECT_EQ(count(f.db_file(), "request_logs"), 1);
  init_telemetry();
  EXPECT_EQ(count(f.db_file(), "request_logs"), 0);
}

TEST(TelemetryFacade, AnUnusableDatabaseChangesNothingForTheCaller) {
  for (const char* damage : {"config is a file", "database is not a database"}) {
    FacadeFixture f;
    const fs::path config = f.dir.path / "config";
    // Converted to std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(damage) == "config is a file") {
      std::ofstream(config) << "x";
    } else {
      fs::create_directories(config);
      // 4096 bytes of "x" make a file that exists and can be opened but lacks the SQLite header,
      // so the failure comes from reading it rather than from the path.
      std::ofstream(config / "ops_telemetry.db") << std::string(4096, 'x');
    }
    EXPECT_NO_THROW({
      init_telemetry();
      record_request({{"path", "/"}});
      upsert_active_session({{"session_key", "k"}});
      record_job_event("etl", 1, "n", "failed");
      record_error("job", "m");
      record_request(Json::array());  // not a record
    }) << damage;
  }
  // No store configured at all (the process-wide directories are not set in this binary).
  set_telemetry_store(nullptr);
  EXPECT_NO_THROW(record_error("job", "m"));
}

TEST(TelemetryFacade, SixteenThreadsRecordingAtOnceLoseNothing) {
  FacadeFixture f;
  init_telemetry();
  constexpr int kThreads = 16, kEach = 40;
  std::atomic<int> escaped{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the
    // shared fixture and counter are taken by reference and outlive the threads thanks to the
    // joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        record_request({{"path", "/t" + std::to_string(t)}, {"status_code", 200}});
        // Each thread keeps to its own session key, so its updates stay in order and the row must
        // end with that thread's last path, "/39".
        upsert_active_session({{"session_key", "s" + std::to_string(t)}, {"last_path", "/" + std::to_string(i)}});
        record_error("job", "e");
        // The store itself raises what the facade would swallow: a busy error must never come out.
        try {
          f.store->record_job_event({{"job_type", "etl"}, {"status", "started"}});
        } catch (const std::exception&) {
          // Counted here because an exception leaving a thread's function would end the whole
          // process.
          ++escaped;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(escaped.load(), 0);
  // 16 threads times 40 rounds gives 640 rows in each of the three tables; a write swallowed by
  // the facade would make a count fall short.
  EXPECT_EQ(count(f.db_file(), "request_logs"), kThreads * kEach);
  EXPECT_EQ(count(f.db_file(), "error_logs"), kThreads * kEach);
  EXPECT_EQ(count(f.db_file(), "job_runs"), kThreads * kEach);
  auto s = rows(f.db_file(), "SELECT last_path FROM active_sessions");
  ASSERT_EQ(s.size(), std::size_t(kThreads));
  for (const Json& row : s) EXPECT_EQ(row["last_path"], "/" + std::to_string(kEach - 1));
}

}  // namespace
}  // namespace vx::telemetry
