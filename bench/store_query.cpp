// A chart's grouped sum through get_grouped_metrics_dataframe (read connection, cached column
// metadata, statement building, bound filter values, frame) beside the bare DuckDB query on a
// plain connection of the same store instance, over 1 and 10 million rows. A second pair adds
// a dashboard filter and a time-grain dimension over a text date column.
#include <benchmark/benchmark.h>

#include "data/store/internal/connections.h"
#include "data/store/query_building.h"
#include "data/store/store.h"
#include "support/temp_store.h"

namespace {

using namespace vx;
using json::Json;

bench::TablesBySize& tables() {
  // 50 regions, amounts, and the date as dd.mm.yyyy text (spread over four years).
  static bench::TablesBySize t("vx-bench-query", "bench_sales_", [](std::int64_t rows) {
    return std::string("SELECT 'region_' || CAST(range % 50 AS VARCHAR) AS region, CAST((range % 997) * 0.25 AS DOUBLE) AS amount, "
                       "strftime(DATE '2021-01-01' + CAST(range % 1460 AS INTEGER), '%d.%m.%Y') AS order_day FROM range(" +
                       std::to_string(rows) + ")");
  });
  return t;
}

const Json kSumDims = Json::parse(R"([{"column": "region", "alias": "region"}])");
const Json kSumMetrics = Json::parse(R"([{"column": "amount", "agg": "sum", "alias": "metric_value"}])");
const Json kGrainDims = Json::parse(R"([{"column": "order_day", "op": "year-month", "alias": "ym"}])");
const Json kFilters = Json::parse(R"({"region": ["region_1", "region_7", "region_42"]})");

void BM_GroupedSum_Store(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  for (auto _ : state) {
    frame::Frame df = store::get_grouped_metrics_dataframe(table, {.dimensions = kSumDims, .metrics = kSumMetrics});
    if (df.num_rows() != 50) state.SkipWithError("wrong group count");
  }
  store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What a developer would write by hand, on a plain connection of the same instance.
void BM_GroupedSum_BareDuckDB(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  sql::duckdb::Connection conn(*store::store_database());
  const std::string sql = "SELECT region, SUM(amount) AS metric_value FROM " + table +
                          " GROUP BY region";
  for (auto _ : state) {
    auto result = conn.query(sql);
    auto buffers = result.fetch_all();
    if (buffers[0].size() != 50) state.SkipWithError("wrong group count");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FilteredGrainSum_Store(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  for (auto _ : state) {
    frame::Frame df = store::get_grouped_metrics_dataframe(
        table, {.dimensions = kGrainDims, .metrics = kSumMetrics, .filters = kFilters});
    if (df.num_rows() != 48) state.SkipWithError("wrong group count");
  }
  store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same question by hand: the dates read with one strptime, the filter as an IN list.
void BM_FilteredGrainSum_BareDuckDB(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  sql::duckdb::Connection conn(*store::store_database());
  const std::string sql = "SELECT strftime(strptime(order_day, '%d.%m.%Y'), '%Y-%m') AS ym, SUM(amount) AS v FROM " +
                          table +
                          " WHERE region IN ('region_1', 'region_7', 'region_42') GROUP BY ym";
  for (auto _ : state) {
    auto result = conn.query(sql);
    auto buffers = result.fetch_all();
    if (buffers[0].size() != 48) state.SkipWithError("wrong group count");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The store's own statement text run directly: separates the cost of the SQL shape (lenient
// casts, coercions) from the cost of the function around it.
void BM_FilteredGrainSum_StoreSqlOnly(benchmark::State& state) {
  const std::string table = tables().ensure(state.range(0));
  auto reader = store::get_connection();
  const store::ColumnMetadata meta = store::_get_table_column_metadata(*reader, table);
  const store::SqlStatement st = store::_grouped_metrics_statement(
      table, meta, {.dimensions = kGrainDims, .metrics = kSumMetrics, .filters = kFilters});
  store::close_thread_connection();
  sql::duckdb::Connection conn(*store::store_database());
  for (auto _ : state) {
    auto result = conn.query(st.sql, st.params);
    auto buffers = result.fetch_all();
    if (buffers[0].size() != 48) state.SkipWithError("wrong group count");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each store run beside its baseline at the same size, so that both see the same machine load.
void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_GroupedSum_BareDuckDB)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_GroupedSum_Store)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_GroupedSum_BareDuckDB)->Arg(10000000)->Apply(Pairs);
BENCHMARK(BM_GroupedSum_Store)->Arg(10000000)->Apply(Pairs);
BENCHMARK(BM_FilteredGrainSum_BareDuckDB)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_FilteredGrainSum_StoreSqlOnly)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_FilteredGrainSum_Store)->Arg(1000000)->Apply(Pairs);
BENCHMARK(BM_FilteredGrainSum_BareDuckDB)->Arg(10000000)->Apply(Pairs);
BENCHMARK(BM_FilteredGrainSum_StoreSqlOnly)->Arg(10000000)->Apply(Pairs);
BENCHMARK(BM_FilteredGrainSum_Store)->Arg(10000000)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
