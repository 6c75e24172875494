// Charts of several measures answered from the store end to end (a bar chart of three measures
// along a dimension, a combination chart of a bar and a line: the category query, one grouped
// query per measure under its own filters, the join, the renderer, the figure's JSON text)
// beside the same store queries run bare on a plain DuckDB connection of the same store
// instance, and beside one hand-written query computing every measure at once, over 1 million
// rows.
#include <benchmark/benchmark.h>

#include "charts/special/special_renderers.h"
#include "charts/sql/metric_sql.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "support/temp_store.h"

#include <vector>

namespace {

using namespace vx;
using json::Json;

bench::TablesBySize& tables() {
  // 50 regions, an amount, a cost and a quantity per row.
  static bench::TablesBySize t("vx-bench-chartmeasures", "bench_measures_", [](std::int64_t rows) {
    return std::string("SELECT 'region_' || CAST(range % 50 AS VARCHAR) AS region, "
                       "CAST((range % 997) * 0.25 AS DOUBLE) AS amount, "
                       "CAST((range % 311) * 0.1 AS DOUBLE) AS cost, "
                       "CAST(range % 7 AS BIGINT) AS qty FROM range(" + std::to_string(rows) + ")");
  });
  return t;
}

const Json kThreeMeasureBar = Json::parse(R"({"id": 1, "title": "Region figures",
    "metric_spec": {"chart_family": "bar", "x_dimension": "region", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales"},
      {"column": "cost", "aggregation": "avg", "label": "Cost"},
      {"column": "qty", "aggregation": "sum", "label": "Units"}]}})");

const Json kCombo = Json::parse(R"({"id": 2, "title": "Sales and cost",
    "metric_spec": {"chart_family": "combo", "x_dimension": "region", "measures": [
      {"column": "amount", "aggregation": "sum", "label": "Sales"},
      {"column": "cost", "aggregation": "sum", "label": "Cost", "chart_type": "line", "axis": "secondary"}]}})");

void chart(benchmark::State& state, const Json& stored, std::size_t traces) {
  static const bool registered = (charts::register_special_builders(), true);
  benchmark::DoNotOptimize(registered);
  const std::string table = tables().ensure(state.range(0));
  for (auto _ : state) {
    Json config = stored;
    charts::ChartResult r = charts::_build_metric_sql_chart_result(config, table);
    if (!r || r->figure.trace_count() != traces || r->dataframe.num_rows() != 50) {
      state.SkipWithError("no chart");
      break;
    }
    const std::string text = r->figure.to_json();
    benchmark::DoNotOptimize(text.data());
  }
  store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void bare(benchmark::State& state, const std::vector<std::string>& queries) {
  const std::string table = tables().ensure(state.range(0));
  sql::duckdb::Connection conn(*store::store_database());
  std::vector<std::string> sql;
  for (const std::string& q : queries) {
    std::string s = q;
    for (std::size_t at = s.find("$T"); at != std::string::npos; at = s.find("$T")) s.replace(at, 2, table);
    sql.push_back(s);
  }
  for (auto _ : state) {
    for (const std::string& s : sql) {
      auto result = conn.query(s);
      auto buffers = result.fetch_all();
      if (buffers[0].size() != 50) state.SkipWithError("wrong group count");
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ThreeMeasureBar(benchmark::State& state) { chart(state, kThreeMeasureBar, 3); }
void BM_ThreeMeasureBar_BareDuckDB(benchmark::State& state) {
  bare(state, {"SELECT region, COUNT(*) AS __cnt__ FROM $T GROUP BY region ORDER BY region",
               "SELECT region, SUM(amount) AS Sales FROM $T GROUP BY region",
               "SELECT region, AVG(cost) AS Cost FROM $T GROUP BY region",
               "SELECT region, SUM(qty) AS Units FROM $T GROUP BY region"});
}
void BM_ThreeMeasureBar_OneQuery(benchmark::State& state) {
  bare(state, {"SELECT region, SUM(amount), AVG(cost), SUM(qty) FROM $T GROUP BY region ORDER BY region"});
}

void BM_Combo(benchmark::State& state) { chart(state, kCombo, 2); }
void BM_Combo_BareDuckDB(benchmark::State& state) {
  bare(state, {"SELECT region, COUNT(*) AS __cnt__ FROM $T GROUP BY region ORDER BY region",
               "SELECT region, SUM(amount) AS Sales FROM $T GROUP BY region",
               "SELECT region, SUM(cost) AS Cost FROM $T GROUP BY region"});
}

// Each chart run beside its baselines at the same size, so that all see the same machine load.
void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_ThreeMeasureBar_BareDuckDB)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_ThreeMeasureBar_OneQuery)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_ThreeMeasureBar)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_Combo_BareDuckDB)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_Combo)->Arg(1000000)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
