// The one writer of the operations log: rows in the order handed over, a bad record losing only
// itself, a full queue (a stuck writer not waited for, a writer behind waited for), and stop().
#include "app/telemetry/telemetry_writer.h"

#include "telemetry_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace vx::telemetry {
namespace {

using namespace testing;
using ::testing::HasSubstr;

struct Lines {
  std::mutex m;
  std::vector<std::string> lines;
  DropReport sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> g(m);
      lines.push_back(line);
    };
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> g(m);
    return lines;
  }
};

std::vector<Json> table(const std::string& db_file, const std::string& sql) {
  sqlite::Database db(db_file);
  auto st = db.prepare(sql);
  std::vector<Json> out;
  while (st.step()) out.push_back(std::string(st.column_text(0)));
  return out;
}

TEST(TelemetryWriter, RowsArriveInOrderAndABadRecordLosesOnlyItself) {
  StoreFixture f;
  f.store->init_telemetry_db();
  TelemetryWriter writer;
  for (int i = 0; i < 5; ++i) {
    writer.submit(f.store, TelemetryTable::request_logs, {{"path", "/r" + std::to_string(i)}});
    writer.submit(f.store, TelemetryTable::active_sessions, {{"session_key", "k"}, {"last_path", "/r" + std::to_string(i)}});
  }
  // The later upsert of this key cannot be written, so the earlier one must be.
  writer.submit(f.store, TelemetryTable::active_sessions, {{"session_key", "j"}, {"last_path", "/kept"}});
  writer.submit(f.store, TelemetryTable::active_sessions, {{"session_key", "j"}, {"last_path", Json::array({1})}});
  // Neither has an SQL form; the records around them are written all the same.
  writer.submit(f.store, TelemetryTable::request_logs, {{"path", Json::array({1})}});
  writer.submit(f.store, TelemetryTable::error_logs, Json::array());
  writer.submit(f.store, TelemetryTable::error_logs, {{"source_type", "request"}, {"error_message", "m"}});
  writer.flush();

  EXPECT_EQ(table(f.db_file(), "SELECT path FROM request_logs ORDER BY id"),
            (std::vector<Json>{"/r0", "/r1", "/r2", "/r3", "/r4"}));
  // Each session row holds the last request handed over that could be written.
  EXPECT_EQ(table(f.db_file(), "SELECT last_path FROM active_sessions ORDER BY session_key"),
            (std::vector<Json>{"/kept", "/r4"}));
  EXPECT_EQ(table(f.db_file(), "SELECT error_message FROM error_logs"), std::vector<Json>{"m"});
  EXPECT_EQ(writer.dropped(), 0u);
}

TEST(TelemetryWriter, AWriterStuckInALockedDatabaseIsNotWaitedForAndTheQueueNeverGrows) {
  StoreFixture f;
  f.store->init_telemetry_db();
  Lines report;
  WriterLimits limits;
  limits.batch_rows = 1;
  limits.batch_interval = std::chrono::milliseconds(0);
  limits.queue_capacity = 4;
  limits.full_wait = std::chrono::hours(1);  // would hang the test if a stuck writer were waited for
  limits.stuck_after = std::chrono::milliseconds(0);
  TelemetryWriter writer(limits, report.sink());

  constexpr int kHandedOver = 10;
  std::uint64_t accepted = 0;
  {
    // Another program holds the write lock: the writer waits on it (up to the busy time-out),
    // while every hand-over returns at once.
    sqlite::Database other(f.db_file());
    auto lock = other.transaction();
    for (int i = 0; i < kHandedOver; ++i)
      accepted += writer.submit(f.store, TelemetryTable::request_logs, {{"path", "/" + std::to_string(i)}});
    lock.rollback();
  }
  writer.flush();

  // The writer holds at most one batch and the queue at most its capacity; the rest is dropped.
  EXPECT_GE(writer.dropped(), std::uint64_t(kHandedOver - 1 - 4));
  EXPECT_EQ(accepted + writer.dropped(), std::uint64_t(kHandedOver));
  EXPECT_EQ(count(f.db_file(), "request_logs"), static_cast<std::int64_t>(accepted));

  writer.stop();
  const auto lines = report.get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("[Telemetry] The operations log fell behind: " + std::to_string(writer.dropped()) +
                                  " records dropped (queue of 4 full"));
}

TEST(TelemetryWriter, AWriterThatIsMerelyBehindIsWaitedForAndLosesNothing) {
  StoreFixture f;
  f.store->init_telemetry_db();
  WriterLimits limits;
  limits.batch_rows = 1;
  limits.batch_interval = std::chrono::milliseconds(0);
  limits.queue_capacity = 4;
  limits.full_wait = std::chrono::seconds(30);  // bounds the test, not a measure
  limits.stuck_after = std::chrono::seconds(30);
  TelemetryWriter writer(limits);

  constexpr int kHandedOver = 20;
  sqlite::Database other(f.db_file());
  auto lock = other.transaction();
  // The lock goes away shortly, as a slow disk or a starved writer catches up.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lock.rollback();
  });
  std::uint64_t accepted = 0;
  for (int i = 0; i < kHandedOver; ++i)
    accepted += writer.submit(f.store, TelemetryTable::request_logs, {{"path", "/" + std::to_string(i)}});
  release.join();
  writer.flush();
  EXPECT_EQ(accepted, std::uint64_t(kHandedOver));
  EXPECT_EQ(writer.dropped(), 0u);
  EXPECT_EQ(count(f.db_file(), "request_logs"), kHandedOver);
}

TEST(TelemetryWriter, StopWritesWhatWaitsAndRefusesLaterRecords) {
  StoreFixture f;
  f.store->init_telemetry_db();
  WriterLimits limits;
  limits.batch_interval = std::chrono::hours(1);  // only the stop writes
  TelemetryWriter writer(limits);
  for (int i = 0; i < 700; ++i) writer.submit(f.store, TelemetryTable::request_logs, {{"path", "/"}});
  writer.stop();
  EXPECT_EQ(count(f.db_file(), "request_logs"), 700);
  EXPECT_FALSE(writer.submit(f.store, TelemetryTable::request_logs, {{"path", "/late"}}));
  writer.flush();  // returns at once
  EXPECT_EQ(count(f.db_file(), "request_logs"), 700);
}

TEST(TelemetryWriter, RowsPastTheirRetentionArePrunedHourlyWhileRecordsArrive) {
  StoreFixture f;
  f.store->init_telemetry_db();
  const TimePoint start = TimePoint(std::chrono::seconds(1773144000));
  f.clock.set(start);
  f.store->record_request({{"path", "/old"}, {"created_at", format_utc_iso(start - std::chrono::days(14) + std::chrono::minutes(90))}});
  f.store->record_request({{"path", "/older"}, {"created_at", format_utc_iso(start - std::chrono::days(20))}});
  TelemetryWriter writer(WriterLimits{});
  auto hand_over_at = [&](TimePoint t, const std::string& path) {
    f.clock.set(t);
    writer.submit(f.store, TelemetryTable::request_logs, {{"path", path}, {"created_at", format_utc_iso(t)}});
    writer.flush();
  };
  auto paths = [&] {
    std::vector<std::string> out;
    for (const Json& r : rows(f.db_file(), "SELECT path FROM request_logs ORDER BY id")) out.push_back(r["path"].get<std::string>());
    return out;
  };
  // The first write only starts the hour (start-up pruned); within the hour nothing is pruned.
  hand_over_at(start, "/a");
  hand_over_at(start + std::chrono::minutes(59), "/b");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/old", "/older", "/a", "/b"}));
  // An hour on: the row 20 days old goes; the one 14 days less 90 minutes old is still kept.
  hand_over_at(start + std::chrono::minutes(60), "/c");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/old", "/a", "/b", "/c"}));
  // The next hour counts from that prune; then "/old" is past its 14 days too.
  hand_over_at(start + std::chrono::minutes(119), "/d");
  EXPECT_EQ(paths().size(), 5u);
  hand_over_at(start + std::chrono::minutes(120), "/e");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/a", "/b", "/c", "/d", "/e"}));
  writer.stop();
}

TEST(TelemetryWriter, TheLogStaysUnderItsSizeLimitWhileRecordsArriveAndKeepsTheNewest) {
  constexpr std::uint64_t kLimit = 1 << 20;
  TempDir dir;
  FixedClock clock;
  Lines printed;
  auto store = std::make_shared<TelemetryStore>(
      dirs_in(dir.path), [&printed](const std::string& line) { printed.sink()(line); }, clock.clock(), kLimit);
  store->init_telemetry_db();
  const TimePoint start = TimePoint(std::chrono::seconds(1773144000));
  clock.set(start);
  // Batches small beside the limit, as 512 rows are beside the default 512 MB.
  WriterLimits limits;
  limits.batch_rows = 64;
  TelemetryWriter writer(limits);
  // Requests, with now and then an error, each a second after the one before: about 4 MB in all.
  std::vector<std::string> handed;  // "<table>/<created_at>" in order
  for (int i = 0; i < 16000; ++i) {
    const std::string at = format_utc_iso(start + std::chrono::seconds(i));
    if (i % 10 == 7) {
      writer.submit(store, TelemetryTable::error_logs,
                    {{"created_at", at}, {"source_type", "request"}, {"error_message", std::string(200, 'e')}});
      handed.push_back("error_logs/" + at);
    } else {
      writer.submit(store, TelemetryTable::request_logs,
                    {{"created_at", at}, {"method", "GET"}, {"path", "/api/get_chart_data/system_" + std::to_string(i)},
                     {"query_string", std::string(120, 'q')}, {"status_code", 200}, {"duration_ms", 1.5}});
      handed.push_back("request_logs/" + at);
    }
    if (i % 500 == 499) {
      writer.flush();
      // The log on disk is the database and its write-ahead file together.
      std::error_code no_wal;
      const std::uintmax_t wal = fs::file_size(store->DB_FILE() + "-wal", no_wal);
      EXPECT_LE(fs::file_size(store->DB_FILE()) + (no_wal ? 0 : wal), kLimit) << "after " << i + 1 << " records";
    }
  }
  writer.stop();

  // What is kept is the newest records of both tables together: a tail of what was handed over.
  std::vector<std::string> kept;
  for (const char* name : {"request_logs", "error_logs"})
    for (const Json& at : table(store->DB_FILE(), std::string("SELECT created_at FROM ") + name))
      kept.push_back(std::string(name) + "/" + at.get<std::string>());
  std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find('/')) < b.substr(b.find('/'));
  });
  ASSERT_GT(kept.size(), 1000u);
  ASSERT_LT(kept.size(), handed.size());
  EXPECT_EQ(kept, std::vector<std::string>(handed.end() - static_cast<std::ptrdiff_t>(kept.size()), handed.end()));
  // Kept at its limit, the log says so once, not at every pruning.
  const std::vector<std::string> lines = printed.get();
  const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("[Telemetry] The operations log neared its size limit (1024 KB)") != std::string::npos;
  });
  EXPECT_EQ(said, 1) << ::testing::PrintToString(lines);
}

TEST(TelemetryWriter, RecordsGoToTheStoreTheyWereHandedFor) {
  StoreFixture a, b;
  a.store->init_telemetry_db();
  b.store->init_telemetry_db();
  TelemetryWriter writer;
  writer.submit(a.store, TelemetryTable::request_logs, {{"path", "/a1"}});
  writer.submit(b.store, TelemetryTable::request_logs, {{"path", "/b1"}});
  writer.submit(a.store, TelemetryTable::request_logs, {{"path", "/a2"}});
  writer.flush();
  EXPECT_EQ(table(a.db_file(), "SELECT path FROM request_logs ORDER BY id"), (std::vector<Json>{"/a1", "/a2"}));
  EXPECT_EQ(table(b.db_file(), "SELECT path FROM request_logs ORDER BY id"), std::vector<Json>{"/b1"});
}

}  // namespace
}  // namespace vx::telemetry
