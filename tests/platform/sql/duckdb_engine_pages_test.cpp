// The engine's allocator: what a statement freed is kept for the next one while the engine is
// busy, holds less than the databases' memory limits and keeps no more than its statements held,
// given back at once past either, and given back once the engine is idle, after which it is kept
// again; a chart's short statements asked one after another keep what they free.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/duckdb_detail.h"
#include "platform/sql/duckdb_table_source.h"

extern "C" int duckdb_je_mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace vx::sql::duckdb {
namespace {

// The bytes of pages the engine's allocator holds mapped, as it counts them now.
std::optional<std::size_t> engine_resident() {
  if (duckdb_je_mallctl == nullptr) return std::nullopt;
  std::uint64_t epoch = 1;
  std::size_t size = sizeof epoch;
  if (duckdb_je_mallctl("epoch", &epoch, &size, &epoch, size) != 0) return std::nullopt;
  std::size_t resident = 0;
  size = sizeof resident;
  if (duckdb_je_mallctl("stats.resident", &resident, &size, nullptr, 0) != 0) return std::nullopt;
  return resident;
}

constexpr std::size_t kMiB = 1024 * 1024;

// The bytes of freed pages the engine's allocator keeps mapped for reuse, as it counts them now.
std::size_t engine_kept() {
  std::uint64_t epoch = 1;
  std::size_t size = sizeof epoch;
  (void)duckdb_je_mallctl("epoch", &epoch, &size, &epoch, size);
  std::size_t page = 0, dirty = 0;
  size = sizeof page;
  (void)duckdb_je_mallctl("arenas.page", &page, &size, nullptr, 0);
  size = sizeof dirty;
  (void)duckdb_je_mallctl("stats.arenas.4096.pdirty", &dirty, &size, nullptr, 0);
  return dirty * page;
}

// How long the allocator keeps freed pages now, as it was last told.
ssize_t dirty_decay_ms() {
  ssize_t ms = -2;
  std::size_t size = sizeof ms;
  (void)duckdb_je_mallctl("arenas.dirty_decay_ms", &ms, &size, nullptr, 0);
  return ms;
}

// Waits until the allocator keeps freed pages for `ms` (a minute at most); true when it does.
bool decay_becomes(ssize_t ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (dirty_decay_ms() != ms && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return dirty_decay_ms() == ms;
}

// One row that a statement reads only once the gate is opened: the statement runs until then.
class Gate : public TableSource {
 public:
  std::vector<SourceColumn> columns() const override { return {{"x", Type::BigInt}}; }
  std::size_t row_count() const override { return 1; }
  void fill(TableChunk& chunk, std::size_t, std::size_t count) const override {
    std::unique_lock held(lock_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(held, [&] { return open_; });
    for (std::size_t r = 0; r < count; ++r) chunk.values<std::int64_t>(0)[r] = 1;
  }
  void wait_for_readers(int n) const {
    std::unique_lock held(lock_);
    changed_.wait(held, [&] { return waiting_ >= n; });
  }
  void open() {
    std::lock_guard held(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  mutable int waiting_ = 0;
  bool open_ = false;
};

// Waits until the pages freed before are given back, as they are once the engine has been idle a
// moment, and freed pages are kept again (a minute at most).
void wait_until_earlier_pages_are_given_back() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while ((engine_kept() >= 8 * kMiB || dirty_decay_ms() != 1000) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Waits until the engine's allocator holds at most `bytes` (two minutes at most); what it holds.
std::size_t resident_falls_to(std::size_t bytes) {
  std::size_t now = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while ((now = *engine_resident()) > bytes && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return now;
}

TEST(DuckdbEnginePages, WhatStatementsFreedIsGivenBackOnceTheEngineIsIdle) {
  if (!engine_resident()) GTEST_SKIP() << "this DuckDB library has no allocator statistics";
  Options options;
  options.threads = 2;
  Database db = Database::in_memory(options);
  Connection con(db);
  con.query("SELECT 1").fetch_all();
  const std::size_t before = *engine_resident();
  // Some 200 MiB of rows held, then a group-by over two million distinct texts, whose hash tables
  // take some hundreds of megabytes, freed when it ends: never more than the statements held.
  con.execute("CREATE TABLE held AS SELECT hash(range) AS a, hash(range + 1) AS b FROM range(12500000)");
  const std::size_t with_rows = *engine_resident();
  // Freed pages are kept about a second while statements run, and the engine may flush some
  // itself as its tasks end: on a busy machine much of what the group-by freed may be gone by its
  // end, so it runs again until it leaves enough to show.
  std::size_t after = 0;
  for (int run = 0; run < 10 && after <= with_rows + 100 * kMiB; ++run) {
    con.query("SELECT count(*) FROM (SELECT h, count(*) FROM (SELECT md5(CAST(range AS VARCHAR)) AS h FROM range(2000000)) "
              "GROUP BY h)")
        .fetch_all();
    after = *engine_resident();
  }
  ASSERT_GT(after, with_rows + 100 * kMiB) << "the statement kept too little to show what is given back";
  // Nothing else runs on the engine: what the statement left is given back without another one,
  // and so are the rows' pages once they are dropped.
  std::size_t now = resident_falls_to(with_rows + 64 * kMiB);
  EXPECT_LE(now, with_rows + 64 * kMiB) << "with the rows " << with_rows / kMiB << " MiB, after the statement "
                                        << after / kMiB << " MiB, now " << now / kMiB << " MiB";
  con.execute("DROP TABLE held");
  now = resident_falls_to(before + 64 * kMiB);
  EXPECT_LE(now, before + 64 * kMiB) << "before the rows " << before / kMiB << " MiB, now " << now / kMiB << " MiB";
}

TEST(DuckdbEnginePages, BesideEachOtherStatementsKeepFreedPagesUntilTheAllocatorHoldsMoreThanTheMemoryLimits) {
  if (!engine_resident()) GTEST_SKIP() << "this DuckDB library has no allocator statistics";
  Options limited;
  limited.threads = 2;
  limited.settings = {{"memory_limit", "256MiB"}};
  wait_until_earlier_pages_are_given_back();
  Database db = Database::in_memory(limited);
  // Opened without a limit: it adds nothing to the limits the allocator is held to.
  Database other = Database::in_memory({.threads = 2});
  // Two statements that run until the gate opens.
  auto gate = std::make_shared<Gate>();
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&db, gate] {
      Connection con(db);
      auto registered = con.register_source("gate", gate);
      con.query("SELECT count(*) FROM gate").fetch_all();
    });
  struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    std::vector<std::thread>& readers;
    ~OpenAtEnd() {
      gate->open();
      for (std::thread& t : readers) t.join();
    }
  } open_at_end{gate, readers};
  gate->wait_for_readers(2);
  EXPECT_TRUE(decay_becomes(1000)) << "two statements run beside each other and the allocator holds "
                                   << *engine_resident() / kMiB << " MiB: freed pages are given back after "
                                   << dirty_decay_ms() << " ms";
  // Some 400 MiB of rows that do not compress, held while the two run.
  Connection con(other);
  con.execute("CREATE TABLE held AS SELECT hash(range) AS a, hash(range + 1) AS b FROM range(25000000)");
  EXPECT_TRUE(decay_becomes(0)) << "the allocator holds " << *engine_resident() / kMiB
                                << " MiB over a limit of 256 MiB: freed pages are kept for " << dirty_decay_ms() << " ms";
  con.execute("DROP TABLE held");
  EXPECT_TRUE(decay_becomes(1000)) << "the allocator holds " << *engine_resident() / kMiB
                                   << " MiB again: freed pages are given back after " << dirty_decay_ms() << " ms";
}

TEST(DuckdbEnginePages, PagesFreedOnManyThreadsAreKeptNoFurtherThanTheStatementsHeld) {
  if (!engine_resident()) GTEST_SKIP() << "this DuckDB library has no allocator statistics";
  // From here on only what these statements free is kept.
  wait_until_earlier_pages_are_given_back();
  // Limits far above what the statements take: only what is kept beyond what they hold counts.
  Options roomy;
  roomy.threads = 1;
  roomy.settings = {{"memory_limit", "8GiB"}, {"allocator_flush_threshold", "8GiB"}};
  Database db = Database::in_memory(roomy);
  // A statement that runs until the gate opens keeps the engine busy throughout.
  auto gate = std::make_shared<Gate>();
  std::thread busy([&db, gate] {
    Connection con(db);
    auto registered = con.register_source("gate", gate);
    con.query("SELECT count(*) FROM gate").fetch_all();
  });
  gate->wait_for_readers(1);
  // One group-by after another, each on a thread of its own that stays, as request threads do:
  // each frees its hash tables' pages in an arena of its own.
  std::mutex lock;
  std::condition_variable changed;
  int done = 0;
  bool leave = false;
  std::vector<std::thread> threads;
  constexpr int kThreads = 8;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Connection con(db);
      con.query("SELECT count(*) FROM (SELECT h, count(*) FROM (SELECT md5(CAST(range + " + std::to_string(i) +
                " AS VARCHAR)) AS h FROM range(100000)) GROUP BY h)")
          .fetch_all();
      std::unique_lock held(lock);
      ++done;
      changed.notify_all();
      changed.wait(held, [&] { return leave; });
    });
    std::unique_lock held(lock);
    changed.wait(held, [&] { return done == i + 1; });
  }
  // Together their arenas keep several statements' pages, while no more than one was ever held:
  // the allocator gives freed pages back at once, and goes on doing so while the engine is busy.
  EXPECT_TRUE(decay_becomes(0)) << "the allocator holds " << *engine_resident() / kMiB
                                << " MiB after " << kThreads << " statements one after another: freed pages are kept for "
                                << dirty_decay_ms() << " ms";
  {
    std::lock_guard held(lock);
    leave = true;
    changed.notify_all();
  }
  for (std::thread& t : threads) t.join();
  gate->open();
  busy.join();
  // Once the engine has been idle, the next statements keep what they free again.
  EXPECT_TRUE(decay_becomes(1000)) << "the engine is idle: freed pages are kept for " << dirty_decay_ms() << " ms";
}

TEST(DuckdbEnginePages, AChartsShortGroupByAskedAgainAndAgainKeepsWhatItFrees) {
  if (!engine_resident()) GTEST_SKIP() << "this DuckDB library has no allocator statistics";
  wait_until_earlier_pages_are_given_back();
  // A database file set as the store's is: its memory limit, two threads; its table written out,
  // so that a statement reads the table's blocks from the file as a chart's does.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vx-engine-pages-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    Options store_like;
    store_like.threads = 2;
    store_like.settings = {{"memory_limit", "384MiB"}};
    Database db(folder / "store.duckdb", store_like);
    Connection con(db);
    con.execute("SET preserve_insertion_order=false");
    con.execute("CREATE TABLE sales AS SELECT md5(CAST(range % 1000 AS VARCHAR)) AS region, "
                "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(1000000)");
    con.execute("CHECKPOINT");
    // A chart's grouped sum, some milliseconds each, one after another with short pauses, as a
    // dashboard's charts are asked: each finds the pages the one before freed. Given back at
    // once, every statement faults them in again and takes twice as long.
    ssize_t least = 1000;
    std::size_t kept_most = 0;
    for (int i = 0; i < 40; ++i) {
      con.query("SELECT region, sum(amount) AS metric_value FROM sales GROUP BY region ORDER BY region").fetch_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      least = std::min(least, dirty_decay_ms());
      kept_most = std::max(kept_most, engine_kept());
    }
    EXPECT_EQ(least, 1000) << "freed pages were given back at once while a chart's statements kept "
                           << kept_most / kMiB << " MiB at most, under a memory limit of 384 MiB";
  }
  std::filesystem::remove_all(folder);
}

TEST(DuckdbEnginePages, MemoryLimitSettingsReadAsTheEngineReadsThem) {
  const struct {
    std::string_view text;
    std::uint64_t bytes;
  } cases[] = {
      {"384MiB", 384ull << 20}, {"1.5 GiB", 3ull << 29}, {"2GB", 2000000000}, {"100kb", 100000}, {"4096", 4096},
      {" 64 mib ", 64ull << 20}, {"1TiB", 1ull << 40},  {"", 0},            {"lots", 0},      {"12 parsecs", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::memory_limit_bytes(c.text), c.bytes) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vx::sql::duckdb
