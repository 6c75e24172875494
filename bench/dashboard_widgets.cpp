// The dashboard's data widgets over a million-row dataset: the pivot (two row dimensions, one
// column dimension, a sum) and one 1,000-row grid page, each as the widget endpoint computes
// its answer (column check, filter clause, the store query, the cell map or the JSON rows),
// beside the bare DuckDB query on a plain connection of the same store instance.
#include <benchmark/benchmark.h>

#include "dashboards/widgets/grid_data.h"
#include "dashboards/widgets/pivot_data.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "support/temp_store.h"

#include <cstdio>
#include <unistd.h>

namespace {

using namespace vx;
using json::Json;

constexpr std::int64_t kRows = 1000000;

const std::string& table() {
  // 50 regions, 3 segments, 5 channels (150 region and segment rows by 5 channels), an amount
  // and an order number.
  static bench::TablesBySize t("vx-bench-widgets", "bench_widgets_", [](std::int64_t rows) {
    return std::string("SELECT range AS order_no, 'region_' || CAST(range % 50 AS VARCHAR) AS region, "
                       "(ARRAY['Retail', 'Corporate', 'Public'])[1 + range % 3] AS segment, "
                       "'channel_' || CAST(range % 5 AS VARCHAR) AS channel, "
                       "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(" + std::to_string(rows) + ")");
  });
  static const std::string name = t.ensure(kRows);
  return name;
}

// The widgets log their query on every call; the benchmark's output stays readable.
struct QuietStdout {
  QuietStdout() : saved(dup(1)) { std::fflush(stdout); std::freopen("/dev/null", "w", stdout); }
  ~QuietStdout() { std::fflush(stdout); dup2(saved, 1); close(saved); }
  int saved;
};

void BM_Pivot_Widget(benchmark::State& state) {
  const std::string& t = table();
  QuietStdout quiet;
  for (auto _ : state) {
    dashboards::WidgetAnswer a = dashboards::read_pivot(t, {"region", "segment"}, {"channel"}, "amount", "sum", Json::object(), "en");
    if (a.status != 200 || a.body["rows"].size() != 150 || a.body["cols"].size() != 5) state.SkipWithError("wrong pivot");
  }
  store::close_thread_connection();
}

void BM_Pivot_BareDuckDB(benchmark::State& state) {
  const std::string& t = table();
  sql::duckdb::Connection conn(*store::store_database());
  const std::string sql = "SELECT region, segment, channel, SUM(amount) AS metric FROM " + t +
                          " GROUP BY region, segment, channel";
  for (auto _ : state) {
    auto result = conn.query(sql);
    auto buffers = result.fetch_all();
    if (buffers[0].size() != 150) state.SkipWithError("wrong group count");
  }
}

// Page 400 of 1,000 rows: the window lies in the middle of the table.
void BM_GridPage_Widget(benchmark::State& state) {
  const std::string& t = table();
  const dashboards::GridWindow window = dashboards::grid_window("1000", "400", false);
  QuietStdout quiet;
  for (auto _ : state) {
    dashboards::WidgetAnswer a = dashboards::read_grid_page(t, "*", window, Json::object());
    if (a.status != 200 || a.body["row_count"] != 1000) state.SkipWithError("wrong page");
    benchmark::DoNotOptimize(json::dumps(a.body));
  }
  store::close_thread_connection();
}

void BM_GridPage_BareDuckDB(benchmark::State& state) {
  const std::string& t = table();
  sql::duckdb::Connection conn(*store::store_database());
  const std::string sql = "SELECT * FROM " + t + " LIMIT 1000 OFFSET 399000";
  for (auto _ : state) {
    auto result = conn.query(sql);
    auto buffers = result.fetch_all();
    if (buffers[0].size() != 1000) state.SkipWithError("wrong page");
  }
}

}  // namespace

// Each widget run beside its baseline, so that both see the same machine load.
void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Pivot_BareDuckDB)->Apply(Pairs);
BENCHMARK(BM_Pivot_Widget)->Apply(Pairs);
BENCHMARK(BM_GridPage_BareDuckDB)->Apply(Pairs);
BENCHMARK(BM_GridPage_Widget)->Apply(Pairs);

BENCHMARK_MAIN();
