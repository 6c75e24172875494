// The engine's allocator: what a statement freed is kept for the next one while the engine is
// busy and holds less than the databases' memory limits, given back at once while it holds more,
// and given back once the engine is idle.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

TEST(DuckdbEnginePages, WhatAStatementFreedIsGivenBackOnceTheEngineIsIdle) {
  if (!engine_resident()) GTEST_SKIP() << "this DuckDB library has no allocator statistics";
  Options options;
  options.threads = 2;
  Database db = Database::in_memory(options);
  Connection con(db);
  con.query("SELECT 1").fetch_all();
  const std::size_t before = *engine_resident();
  // A group-by over two million distinct texts: its hash tables take some hundreds of megabytes,
  // freed when it ends.
  con.query("SELECT count(*) FROM (SELECT h, count(*) FROM (SELECT md5(CAST(range AS VARCHAR)) AS h FROM range(2000000)) "
            "GROUP BY h)")
      .fetch_all();
  const std::size_t after = *engine_resident();
  ASSERT_GT(after, before + 100 * kMiB) << "the statement kept too little to show what is given back";
  // Nothing else runs on the engine: what the statement left is given back without another one.
  std::size_t now = after;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while ((now = *engine_resident()) > before + 64 * kMiB && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(now, before + 64 * kMiB) << "before " << before / kMiB << " MiB, after the statement " << after / kMiB
                                     << " MiB, now " << now / kMiB << " MiB";
}

TEST(DuckdbEnginePages, BesideEachOtherStatementsKeepFreedPagesUntilTheAllocatorHoldsMoreThanTheMemoryLimits) {
  if (!engine_resident()) GTEST_SKIP() << "this DuckDB library has no allocator statistics";
  Options limited;
  limited.threads = 2;
  limited.settings = {{"memory_limit", "256MiB"}};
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
