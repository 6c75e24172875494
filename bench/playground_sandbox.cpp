// A playground text answer's SQL over a 1-million-row session table: in the sandbox with a fresh
// copy of the table (the first question of a conversation), in the sandbox with the kept copy
// (every later question while the table is unchanged: the question's own engine process
// started, the statement prepared and run there, its answer read back), and the same statement
// on the store's own read connection, each read into a frame. The kept copy is made before the
// measured loop, so that its iterations are questions on the kept copy only.
#include <benchmark/benchmark.h>

#include "ai/playground/sandbox.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "support/temp_store.h"

namespace {

using namespace vx;

bench::TablesBySize& tables() {
  static bench::TablesBySize t("vx-bench-playground", "pg_bench_", [](std::int64_t rows) {
    return std::string("SELECT 'city_' || CAST(range % 80 AS VARCHAR) AS city, CAST((range % 997) * 0.25 AS DOUBLE) AS amount, "
                       "CAST(range % 5 AS BIGINT) AS segment, DATE '2021-01-01' + CAST(range % 1460 AS INTEGER) AS day "
                       "FROM range(" + std::to_string(rows) + ")");
  });
  return t;
}

std::string answer_sql(const std::string& table) {
  return "SELECT city, SUM(amount) AS total, COUNT(*) AS n FROM " + table + " GROUP BY city ORDER BY total DESC LIMIT 20";
}

void BM_Sandbox_FreshCopy(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  for (auto _ : state) {
    playground::forget_sandbox_copies();
    const frame::Frame df = playground::run_model_sql(answer_sql(table), table);
    if (df.num_rows() != 20) state.SkipWithError("wrong row count");
  }
  store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Sandbox_KeptCopy(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  playground::run_model_sql(answer_sql(table), table);
  for (auto _ : state) {
    const frame::Frame df = playground::run_model_sql(answer_sql(table), table);
    if (df.num_rows() != 20) state.SkipWithError("wrong row count");
  }
  store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same statement on the store itself (what the sandbox replaces), read into a frame.
void BM_Store_SameSql(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  for (auto _ : state) {
    auto conn = store::get_connection();
    auto result = conn->query(answer_sql(table));
    const frame::Frame df = store::result_to_frame(result);
    if (df.num_rows() != 20) state.SkipWithError("wrong row count");
  }
  store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Sandbox_FreshCopy)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sandbox_KeptCopy)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_SameSql)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
