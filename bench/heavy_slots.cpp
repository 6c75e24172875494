// What the bounds on heavy requests cost a chart: the store chart builder over a 1-million-row
// dataset alone, and the same inside a heavy-request slot under the query time limit (the slot
// taken and given back, the deadline scope, the interrupt watch around every statement), one
// thread and four threads at once; and the chart's aggregation on the store instance with its
// memory limit and spill folder beside the same statement on a plain DuckDB instance without
// them, over the same rows. Same run, same machine.
#include "app/users/heavy_requests.h"
#include "charts/sql/metric_sql.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/statement_deadline.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using vx::json::Json;

constexpr std::int64_t kRows = 1'000'000;
constexpr const char* kTable = "etl_1_slots000";
constexpr const char* kAggregation =
    "SELECT region, SUM(amount) AS metric_value FROM etl_1_slots000 GROUP BY region ORDER BY metric_value DESC LIMIT 15";
constexpr const char* kCreate =
    " AS SELECT 'region_' || CAST(range % 50 AS VARCHAR) AS region, "
    "DATE '2024-01-01' + CAST(range % 366 AS INTEGER) AS order_date, CAST((range % 997) * 0.25 AS DOUBLE) AS amount "
    "FROM range(1000000)";

const Json kBarSpec = Json::parse(R"({"chart_family": "bar", "x_dimension": "region",
    "measures": [{"column": "amount", "aggregation": "sum", "label": "Ciro"}]})");

struct SlotsApp : vx::bench::SignedInApp {
  SlotsApp() : SignedInApp("vx-bench-slots", seed) {}
  static void seed() {
    auto conn = vx::store::get_connection(false);
    conn->execute(std::string("CREATE OR REPLACE TABLE ") + kTable + kCreate);
    vx::store::_safe_close_connection(conn);
    vx::subjects::save_subjects(Json::array({{{"id", 1}, {"name", "Satış"},
                                              {"etl", Json::array({{{"id", "bench-slots"}, {"name", "Satışlar"},
                                                                    {"duckdb_table", kTable}, {"row_count", kRows}}})}}}));
  }
};

SlotsApp& slots_app() {
  static SlotsApp a;
  return a;
}

void build_chart() {
  Json config = {{"title", "Bölge"}, {"chart_type", "bar"}, {"x_column", "region"}, {"metric_spec", kBarSpec}};
  vx::charts::ChartResult r = vx::charts::_build_metric_sql_chart_result(config, kTable);
  if (!r) throw std::runtime_error("no chart");
  benchmark::DoNotOptimize(r->figure);
}

void BM_ChartBuild(benchmark::State& state, bool bounded) {
  slots_app();
  const std::string user = "user-" + std::to_string(state.thread_index());
  for (auto _ : state) {
    if (bounded) {
      const auto slot = vx::users::heavy_slots().acquire(user);
      if (!slot) {
        state.SkipWithError("no slot");
        break;
      }
      vx::sql::DeadlineScope deadline(std::chrono::seconds(60), "The query timed out");
      build_chart();
    } else {
      build_chart();
    }
  }
  vx::store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The plain instance: the same rows in a file of their own, opened without the store's bounds.
vx::sql::duckdb::Database& plain_instance() {
  static vx::sql::duckdb::Database* db = [] {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "vx-bench-slots-plain.duckdb";
    std::filesystem::remove(path);
    auto* d = new vx::sql::duckdb::Database(path);
    vx::sql::duckdb::Connection c(*d);
    c.execute(std::string("CREATE TABLE ") + kTable + kCreate);
    return d;
  }();
  return *db;
}

void BM_Aggregation(benchmark::State& state, bool store_instance) {
  slots_app();
  vx::sql::duckdb::Connection conn = store_instance ? vx::sql::duckdb::Connection(*vx::store::store_database())
                                                    : vx::sql::duckdb::Connection(plain_instance());
  conn.execute("SET threads=2");
  for (auto _ : state) {
    auto buffers = conn.query(kAggregation).fetch_all();
    benchmark::DoNotOptimize(buffers);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// What the bounds add to a request on their own: a slot taken and given back, the deadline
// scope, and one statement's interrupt watch.
void BM_BoundsAlone(benchmark::State& state) {
  for (auto _ : state) {
    const auto slot = vx::users::heavy_slots().acquire("bench");
    vx::sql::DeadlineScope deadline(std::chrono::seconds(60), "The query timed out");
    vx::sql::DeadlineWatch watch([] {});
    benchmark::DoNotOptimize(slot.get());
  }
}
BENCHMARK(BM_BoundsAlone)->Unit(benchmark::kMicrosecond);

void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_ChartBuild, bare, false)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_ChartBuild, in_slot_with_time_limit, true)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_ChartBuild, bare, false)->Apply(Pairs)->Threads(4);
BENCHMARK_CAPTURE(BM_ChartBuild, in_slot_with_time_limit, true)->Apply(Pairs)->Threads(4);
BENCHMARK_CAPTURE(BM_Aggregation, plain_instance, false)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_Aggregation, store_instance_with_memory_limit, true)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
