// A stored bar chart answered from the store end to end (schema read and column check, the
// grouped sum through the store query building, the bar renderer and the global style, the
// figure's JSON text) beside the bare DuckDB query of the same question on a plain connection of
// the same store instance, over 1 and 10 million rows.
#include <benchmark/benchmark.h>

#include "charts/sql/metric_sql.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "support/temp_store.h"

namespace {

using namespace vx;
using json::Json;

bench::TablesBySize& tables() {
  // 50 regions and an amount per row.
  static bench::TablesBySize t("vx-bench-chartsql", "bench_chart_", [](std::int64_t rows) {
    return std::string("SELECT 'region_' || CAST(range % 50 AS VARCHAR) AS region, "
                       "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(" + std::to_string(rows) + ")");
  });
  return t;
}

// The largest 15 regions by their sum, as a stored bar chart asks for them.
const Json kChart = Json::parse(R"({"id": 1, "title": "Sales by region", "x_column": "region",
    "metric_spec": {"chart_family": "bar", "x_dimension": "region",
                    "measures": [{"column": "amount", "aggregation": "sum"}]}})");

void BM_ChartAnswer(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    Json config = kChart;
    charts::ChartResult r = charts::_build_metric_sql_chart_result(config, table);
    if (!r || r->dataframe.num_rows() != 15) {
      state.SkipWithError("no chart");
      break;
    }
    const std::string text = r->figure.to_json();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  store::close_thread_connection();
  state.counters["figure_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same question written by hand.
void BM_ChartAnswer_BareDuckDB(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  sql::duckdb::Connection conn(*store::store_database());
  const std::string sql = "SELECT region, SUM(amount) AS metric_value FROM " + table +
                          " GROUP BY region ORDER BY metric_value DESC LIMIT 15";
  for (auto _ : state) {
    auto result = conn.query(sql);
    auto buffers = result.fetch_all();
    if (buffers[0].size() != 15) state.SkipWithError("wrong group count");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each chart run beside its baseline at the same size, so that both see the same machine load.
void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_ChartAnswer_BareDuckDB)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_ChartAnswer)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_ChartAnswer_BareDuckDB)->Arg(10000000)->Apply(Pairs);
BENCHMARK(BM_ChartAnswer)->Arg(10000000)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
