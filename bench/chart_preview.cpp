// The chart wizard's live preview over a 1-million-row dataset: one signed-in POST of
// /api/preview_chart through the real application (production, every hook, the session
// re-check, the subject rights, the store chart builder, the figure's JSON text inside the
// answer), beside the same chart built by the store chart builder alone (on the thread's kept
// connection, and on a new one each time as a request has) and beside the bare DuckDB query of
// the same question on a plain connection of the same store, in the same run.
#include "charts/serving/chart_json.h"
#include "charts/sql/metric_sql.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "platform/web/app.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using vx::json::Json;

constexpr std::int64_t kRows = 1'000'000;
constexpr const char* kTable = "etl_1_bench000";

// 50 regions, 12 months of 2024 and an amount per row.
const Json kBarSpec = Json::parse(R"({"chart_family": "bar", "x_dimension": "region",
    "measures": [{"column": "amount", "aggregation": "sum", "label": "Ciro"}]})");
const Json kLineSpec = Json::parse(R"({"chart_family": "line", "x_dimension": "order_date", "time_grain": "month",
    "measures": [{"column": "amount", "aggregation": "sum", "label": "Ciro"}]})");

struct PreviewApp : vx::bench::SignedInApp {
  PreviewApp() : SignedInApp("vx-bench-preview", seed) {}

  static void seed() {
    auto conn = vx::store::get_connection(false);
    conn->execute(std::string("CREATE OR REPLACE TABLE ") + kTable +
                  " AS SELECT 'region_' || CAST(range % 50 AS VARCHAR) AS region, "
                  "DATE '2024-01-01' + CAST(range % 366 AS INTEGER) AS order_date, "
                  "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(" + std::to_string(kRows) + ")");
    vx::store::_safe_close_connection(conn);
    vx::subjects::save_subjects(Json::array({{{"id", 1},
                                              {"name", "Satış"},
                                              {"etl", Json::array({{{"id", "bench-dataset-0001"},
                                                                    {"name", "Satışlar"},
                                                                    {"duckdb_table", kTable},
                                                                    {"row_count", kRows}}})}}}));
  }

  vx::web::Response preview(const Json& spec) const {
    vx::web::Request r = request("POST", "/api/preview_chart", "*/*");
    r.headers.add("Content-Type", "application/json");
    r.body = Json{{"metric_spec", spec}, {"subject_id", 1}, {"period", "bench-dataset-0001"}}.dump();
    return handle(std::move(r));
  }
};

PreviewApp& preview_app() {
  static PreviewApp p;
  return p;
}

void BM_PreviewRequest(benchmark::State& state, const Json* spec) {
  PreviewApp& p = preview_app();
  std::size_t bytes = 0;
  for (auto _ : state) {
    vx::web::Response response = p.preview(*spec);
    if (response.status != 200) {
      state.SkipWithError(("the preview answered " + std::to_string(response.status) + ": " + response.body).c_str());
      break;
    }
    bytes = response.body.size();
    benchmark::DoNotOptimize(response.body.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The chart alone: the store chart builder and the chart answer's payload, no request; with
// `fresh_connection` on a new store connection each time, as every request has one.
void BM_StoreChartBuilder(benchmark::State& state, const Json* spec, bool fresh_connection) {
  preview_app();
  for (auto _ : state) {
    Json config = {{"title", "Önizleme"}, {"chart_type", (*spec)["chart_family"]}, {"x_column", (*spec)["x_dimension"]},
                   {"metric_spec", *spec}};
    vx::charts::ChartResult r = vx::charts::_build_metric_sql_chart_result(config, kTable);
    if (!r) {
      state.SkipWithError("no chart");
      break;
    }
    Json payload = vx::charts::build_chart_json_payload(std::move(r->figure), "preview_metric", "bench-dataset-0001",
                                                        r->x_column, r->y_column, &r->dataframe);
    benchmark::DoNotOptimize(payload);
    // A request's teardown closes its thread's store connection; the next opens a new one.
    if (fresh_connection) vx::store::close_thread_connection();
  }
  vx::store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The same question written by hand on a plain connection.
void BM_BareDuckDB(benchmark::State& state, const char* sql) {
  preview_app();
  vx::sql::duckdb::Connection conn(*vx::store::store_database());
  for (auto _ : state) {
    auto result = conn.query(std::string(sql));
    auto buffers = result.fetch_all();
    benchmark::DoNotOptimize(buffers);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(BM_BareDuckDB, bar_by_region,
                  "SELECT region, SUM(amount) AS metric_value FROM etl_1_bench000 GROUP BY region "
                  "ORDER BY metric_value DESC LIMIT 15")
    ->Apply(Pairs);
BENCHMARK_CAPTURE(BM_StoreChartBuilder, bar_by_region, &kBarSpec, false)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_StoreChartBuilder, bar_by_region_fresh_connection, &kBarSpec, true)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_PreviewRequest, bar_by_region, &kBarSpec)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_BareDuckDB, line_by_month,
                  "SELECT strftime(m, '%Y-%m') AS month, metric_value FROM (SELECT date_trunc('month', order_date) AS m, "
                  "SUM(amount) AS metric_value FROM etl_1_bench000 GROUP BY m) ORDER BY m")
    ->Apply(Pairs);
BENCHMARK_CAPTURE(BM_StoreChartBuilder, line_by_month, &kLineSpec, false)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_StoreChartBuilder, line_by_month_fresh_connection, &kLineSpec, true)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_PreviewRequest, line_by_month, &kLineSpec)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
