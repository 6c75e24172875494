// A scheduled refresh of a one-million-row dataset from PostgreSQL, fired by the scheduler on a
// manual clock (the job as it runs in the server: the task and dataset looked up, the query
// streamed in 50,000-row chunks, the store table rebuilt, the statistics profile, both files
// patched, the runs in the operations log), beside the same query written by DuckDB itself with
// CREATE TABLE AS from the same rows already in the same store, and the source read alone (the
// same stream, nothing written), in one run. Needs the test servers: scripts/test-services start.
#include <benchmark/benchmark.h>

#include "app/telemetry/telemetry.h"
#include "data/etl/writer.h"
#include "data/query_builder/source_query.h"
#include "data/store/catalogue.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "delivery/jobs/jobs.h"
#include "delivery/jobs/task_store.h"
#include "platform/scheduler/thread_scheduler.h"
#include "support/pg_bench_table.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace {

using namespace vx;
using json::Json;

constexpr std::int64_t kRows = 1000000;
constexpr const char* kQuery = "SELECT id, amount, name, created_at, flag, qty FROM bench_stream";

scheduler::TimePoint local_time(int hour, int minute) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct Fixture : bench::PgBenchTable {
  std::shared_ptr<scheduler::ManualClock> clock = std::make_shared<scheduler::ManualClock>(local_time(6, 0));
  scheduler::ThreadScheduler jobs{{{"default", 20}, {"large_etl", 5}}, clock};

  Fixture() : PgBenchTable("vx-bench-scheduled") {
    telemetry::init_telemetry();
    subjects::save_subjects_data(Json{
        {"subjects",
         Json::array({{{"id", 1},
                       {"name", "bench"},
                       {"queries", Json::array({{{"id", "q1"}, {"sql", kQuery}, {"diagram_data", {{"connectionId", connection_id}}}}})},
                       {"etl", Json::array({{{"id", "e1"}, {"name", "orders"}, {"source_query_id", "q1"},
                                             {"duckdb_table", "etl_1_bench_refresh"}}})}}})}});
    const Json task = {{"id", 1}, {"name", "nightly"}, {"type", "etl_refresh"}, {"etl_id", "e1"},
                       {"schedule_type", "daily"}, {"time", "08:30"}, {"enabled", true}};
    delivery::jobs::save_scheduled_tasks(Json{{"tasks", Json::array({task})}});
    jobs.start();
    delivery::jobs::add_job_to_scheduler(task, &jobs);
    // The rows once in the store, for DuckDB's own statement.
    if (!etl::write_stream_query_to_table(connection_id, kQuery, "bench_src").success)
      throw std::runtime_error("the source rows could not be stored");
  }
  ~Fixture() {
    jobs.shutdown();
    telemetry::flush_telemetry();
    store::close_thread_connection();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ScheduledRefresh(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    // The next 08:30: one firing of the daily trigger, waited for.
    fx.clock->set(*fx.jobs.next_run_time("1"));
    fx.jobs.wait_until_idle();
  }
  const Json etl = subjects::load_subjects().at(0)["etl"][0];
  if (etl.value("row_count", Json(0)) != kRows) state.SkipWithError("the dataset was not refreshed");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DuckDbCreateTableAs(benchmark::State& state) {
  fixture();
  auto db = store::store_database();
  sql::duckdb::Connection conn(*db);
  for (auto _ : state)
    conn.execute(std::string("CREATE OR REPLACE TABLE bench_ctas AS ") + "SELECT id, amount, name, created_at, flag, qty FROM bench_src");
  if (store::get_table_info("bench_ctas").value_or(store::TableInfo{}).row_count != kRows) state.SkipWithError("row count");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SourceReadAlone(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    std::int64_t rows = 0;
    auto stream = query_builder::execute_user_query_stream(fx.connection_id, kQuery);
    while (auto chunk = stream.next()) rows += static_cast<std::int64_t>(chunk->num_rows());
    if (stream.failed()) state.SkipWithError(stream.error().c_str());
    if (rows != kRows) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_ScheduledRefresh)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DuckDbCreateTableAs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SourceReadAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
