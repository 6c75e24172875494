// The engine's allocator: what a statement freed is kept for the next one while the engine is
// busy and given back once it is idle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"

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

}  // namespace
}  // namespace vx::sql::duckdb
