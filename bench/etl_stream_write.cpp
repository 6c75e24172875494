// A one-million-row PostgreSQL table saved as a dataset end to end (query service stream,
// 50,000-row frames, store rebuild under the table lock, swap, table information and the
// statistics profile), beside the source read alone (the same stream into frames, nothing
// written) in the same run, and the store's part alone (the same chunks, already in memory,
// through the same rebuild). The query builder's save adds its own share on top: the query
// stored in subjects.json, the zero-row column probe, the task's progress per chunk and the
// dataset recorded. Needs the test servers: scripts/test-services start.
#include <benchmark/benchmark.h>

#include "data/etl/writer.h"
#include "data/query_builder/admin/save_query.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/task_registry.h"
#include "data/query_builder/source_query.h"
#include "data/store/store.h"
#include "support/pg_bench_table.h"

#include <string>
#include <vector>

namespace {

constexpr long kRows = 1000000;
constexpr const char* kQuery = "SELECT id, amount, name, created_at, flag, qty FROM bench_stream";

struct Fixture : vx::bench::PgBenchTable {
  Fixture() : PgBenchTable("vx-bench-etl") {}
  ~Fixture() { vx::store::close_thread_connection(); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SourceReadAlone(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    std::size_t rows = 0;
    auto stream = vx::query_builder::execute_user_query_stream(fx.connection_id, kQuery);
    while (auto chunk = stream.next()) rows += chunk->num_rows();
    if (stream.failed()) state.SkipWithError(stream.error().c_str());
    if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DatasetSaveEndToEnd(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    const auto r = vx::etl::write_stream_query_to_table(fx.connection_id, kQuery, "etl_1_benchetl", "bench-etl-id");
    if (!r.success) state.SkipWithError(r.error.value_or("write failed").c_str());
    if (r.row_count != kRows) state.SkipWithError("row count");
    if (r.etl_stats.is_null()) state.SkipWithError("no profile");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The query builder's background save, as its endpoint starts it (here on the benchmark's own
// thread): the first run records the raw dataset, later runs rebuild it in place.
void BM_SaveQueryBackgroundRun(benchmark::State& state) {
  auto& fx = fixture();
  vx::subjects::save_subjects_data(vx::json::Json{{"subjects", {{{"id", 1}, {"name", "bench"}}}}});
  const vx::json::Json diagram{{"connectionId", fx.connection_id}, {"nodes", vx::json::Json::array()}, {"links", vx::json::Json::array()}};
  vx::json::Json query_id = nullptr;
  for (auto _ : state) {
    const std::string task_id = vx::tasks::create_task("save_query", "Save Query: bench", 100);
    vx::query_builder::admin::_save_query_bg(task_id, "1", "bench", kQuery, diagram, query_id, 1, "tr");
    const auto record = vx::tasks::get_task_status(task_id);
    if (!record || (*record)["status"] != "completed") {
      state.SkipWithError(record ? (*record)["error"].dump().c_str() : "no task");
      break;
    }
    query_id = (*record)["result"]["query_id"];
  }
  const auto subject = vx::subjects::find_subject(1);
  if (!subject || (*subject)["etl"].size() != 1 || (*subject)["etl"][0]["row_count"] != kRows) state.SkipWithError("dataset");
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The store's share: the same frames, read once beforehand, rebuilt into a table.
void BM_StoreWriteOfReadChunks(benchmark::State& state) {
  auto& fx = fixture();
  std::vector<vx::frame::Frame> chunks;
  {
    auto stream = vx::query_builder::execute_user_query_stream(fx.connection_id, kQuery);
    while (auto chunk = stream.next()) chunks.push_back(std::move(*chunk));
  }
  for (auto _ : state) {
    std::size_t next = 0;
    const bool ok = vx::store::create_table_from_chunks(
        [&](std::optional<vx::frame::Frame>& out) {
          if (next == chunks.size()) return false;
          out = chunks[next++];
          return true;
        },
        "etl_1_benchchunks");
    if (!ok) state.SkipWithError("store write failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_SourceReadAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DatasetSaveEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SaveQueryBackgroundRun)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StoreWriteOfReadChunks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
