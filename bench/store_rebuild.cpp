// Rebuilding a store table from a 5-million-row frame (write lock, shadow table, swap in a
// transaction) beside a plain CREATE TABLE AS over the same frame registered on a DuckDB
// connection; 32 readers' p99 before and during three rebuilds of the table they read; and 64
// threads reading a grouped aggregate while one thread rebuilds another table.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "support/temp_store.h"

namespace {

using namespace vx;

constexpr std::int64_t kRows = 5000000;

frame::Frame make_frame(std::int64_t n) {
  std::vector<std::int64_t> ids(n), ts(n);
  std::vector<double> values(n);
  frame::StringArena names;
  names.reserve(n, n * 8);
  for (std::int64_t i = 0; i < n; ++i) {
    ids[i] = i;
    values[i] = i * 0.5;
    ts[i] = 1700000000000000000LL + i * 1000000000LL;
    names.push_back("k" + std::to_string(i % 1000));
  }
  return frame::Frame::from_columns({{"id", frame::Column::int64(std::move(ids))},
                                     {"value", frame::Column::float64(std::move(values))},
                                     {"name", frame::Column::string(std::move(names))},
                                     {"ts", frame::Column::datetime(std::move(ts))}});
}

// One temporary store for every benchmark of the binary.
bench::TempStore& temp_store() {
  static bench::TempStore store{"vx-bench-store"};
  return store;
}

struct Fixture {
  Fixture() { temp_store(); }
  frame::Frame df = make_frame(kRows);
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StoreRebuild(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state)
    if (!store::create_table_from_dataframe(f.df, "bench_rebuild")) state.SkipWithError("rebuild failed");
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The same frame through the same table source, one statement, same connection settings, on
// the same store instance: what the store adds is the protocol, the shadow and the swap.
void BM_PlainCreateTableAs(benchmark::State& state) {
  auto& f = fixture();
  auto db = store::store_database();
  sql::duckdb::Connection conn(*db);
  conn.execute("SET preserve_insertion_order=false");
  conn.execute("SET threads=2");
  for (auto _ : state) {
    auto reg = store::register_frame(conn, "temp_df_view", f.df);
    conn.execute("CREATE OR REPLACE TABLE bench_plain AS SELECT * FROM temp_df_view");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// 64 readers run a grouped aggregate on one table while one writer rebuilds another; reports
// reader queries per second and the worst single reader call. The argument is the readers'
// write-mode wait in ms: 30000 is the store's setting (readers held back while the writer
// writes), 0 shows what the one shared instance serves meanwhile.
void BM_ReadersDuringRebuild(benchmark::State& state) {
  auto& f = fixture();
  store::set_write_mode_wait(std::chrono::milliseconds(state.range(0)));
  if (!store::create_table_from_dataframe(make_frame(200000), "bench_read")) state.SkipWithError("setup failed");
  for (auto _ : state) {
    std::atomic<bool> writing{true};
    std::atomic<std::int64_t> queries{0}, worst_us{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (int r = 0; r < 64; ++r)
      readers.emplace_back([&] {
        while (writing) {
          const auto t0 = std::chrono::steady_clock::now();
          auto conn = store::get_connection();
          auto res = conn->query("SELECT name, SUM(value) AS s FROM bench_read GROUP BY name");
          (void)res.fetch_all();
          const auto us =
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
          std::int64_t prev = worst_us.load();
          while (us > prev && !worst_us.compare_exchange_weak(prev, us)) {
          }
          ++queries;
        }
        store::close_thread_connection();
      });
    std::thread writer([&] {
      store::create_table_from_dataframe(f.df, "bench_other");
      writing = false;
    });
    writer.join();
    for (auto& t : readers) t.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["reader_qps"] = queries.load() / secs;
    state.counters["worst_reader_ms"] = worst_us.load() / 1000.0;
    state.counters["rebuild_s"] = secs;
  }
}

// 32 readers run a grouped aggregate on a 2-million-row table, first alone for a few seconds,
// then while that same table is rebuilt three times by streamed rebuilds (chunks of 100,000
// rows); reports the readers' p99 before and during the rebuilds, their ratio, and the answers
// that were an error or mixed old and new rows (both must be 0).
void BM_ReaderP99BeforeAndDuringRebuilds(benchmark::State& state) {
  constexpr std::int64_t kLiveRows = 2000000, kChunk = 100000;
  constexpr int kReaders = 32;
  temp_store();
  const frame::Frame live = make_frame(kLiveRows);
  if (!store::create_table_from_dataframe(live, "bench_live")) state.SkipWithError("setup failed");
  for (auto _ : state) {
    std::mutex lock;
    std::vector<double> before_ms, during_ms;
    std::atomic<int> phase{0};  // 0 before, 1 during, 2 done
    std::atomic<std::int64_t> bad{0}, errors{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&] {
        std::vector<double> mine_before, mine_during;
        while (phase.load() < 2) {
          const int at = phase.load();
          const auto t0 = std::chrono::steady_clock::now();
          try {
            auto conn = store::get_connection();
            auto res = conn->query("SELECT name, COUNT(*) AS n, SUM(value) AS s FROM bench_live GROUP BY name");
            std::int64_t total = 0;
            for (auto& chunk : res.fetch_all()) (void)chunk;
            auto again = conn->query("SELECT COUNT(*) AS n FROM bench_live").fetch_all();
            total = again[0].ints[0];
            if (total != kLiveRows) ++bad;
          } catch (...) {
            ++errors;
          }
          const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          (at == 0 ? mine_before : mine_during).push_back(ms);
        }
        store::close_thread_connection();
        std::lock_guard g(lock);
        before_ms.insert(before_ms.end(), mine_before.begin(), mine_before.end());
        during_ms.insert(during_ms.end(), mine_during.begin(), mine_during.end());
      });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    phase = 1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
      std::int64_t at = 0;
      const bool ok = store::create_table_from_chunks(
          [&](std::optional<frame::Frame>& out) {
            if (at >= kLiveRows) return false;
            out = live.slice(static_cast<std::size_t>(at), static_cast<std::size_t>(std::min(at + kChunk, kLiveRows)));
            at += kChunk;
            return true;
          },
          "bench_live");
      if (!ok) state.SkipWithError("rebuild failed");
    }
    const double rebuild_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    phase = 2;
    for (auto& t : readers) t.join();
    auto p99 = [](std::vector<double>& v) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.99))];
    };
    const double b = p99(before_ms), d = p99(during_ms);
    state.counters["p99_before_ms"] = b;
    state.counters["p99_during_ms"] = d;
    state.counters["p99_ratio"] = b > 0 ? d / b : 0;
    state.counters["answers_during"] = static_cast<double>(during_ms.size());
    state.counters["answers_before_per_s"] = before_ms.size() / 3.0;
    state.counters["answers_during_per_s"] = during_ms.size() / rebuild_s;
    state.counters["rebuilds_s"] = rebuild_s;
    state.counters["bad_answers"] = static_cast<double>(bad.load());
    state.counters["errors"] = static_cast<double>(errors.load());
  }
}

BENCHMARK(BM_PlainCreateTableAs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReaderP99BeforeAndDuringRebuilds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadersDuringRebuild)->Arg(30000)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
