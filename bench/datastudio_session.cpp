// The data studio's hot paths over 1 million rows, each beside DuckDB doing the same work in
// the same run:
//   - a preview session written to its file and read back, beside DuckDB writing the same frame
//     into a table of a database file and reading the whole table back into a frame;
//   - a step preview (the session file read, a filter and a calculated column through the step
//     engine, the first 100 rows made JSON-safe), beside DuckDB reading the same table and
//     running the same SQL into a frame (one thread and four);
//   - the CSV export of a dataset table through the store, beside a plain DuckDB COPY ... TO.
#include "datastudio/preview_payload.h"
#include "datastudio/session_file.h"
#include "data/steps/engine.h"
#include "data/store/frame_source.h"
#include "data/store/query_export.h"
#include "data/store/result_frame.h"
#include "data/store/store.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "support/temp_store.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vx::frame::Column;
using vx::frame::Frame;
using vx::json::Json;

// 1 million rows; VX_BENCH_ROWS sets another count (a short run under a memory checker).
const std::size_t kRows = [] {
  const char* rows = std::getenv("VX_BENCH_ROWS");
  return rows ? static_cast<std::size_t>(std::strtoull(rows, nullptr, 10)) : std::size_t{1'000'000};
}();

const Frame& rows() {
  static const Frame df = [] {
    std::vector<std::int64_t> id(kRows), qty(kRows);
    std::vector<double> price(kRows);
    std::vector<std::string> region(kRows), customer(kRows);
    std::uint64_t s = 42;
    const auto next = [&] {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return s >> 33;
    };
    const char* regions[] = {"Marmara", "Ege", "Akdeniz", "İç Anadolu", "Karadeniz", "Doğu", "Güneydoğu", "Trakya"};
    for (std::size_t i = 0; i < kRows; ++i) {
      id[i] = static_cast<std::int64_t>(i);
      region[i] = regions[next() % 8];
      customer[i] = "Müşteri " + std::to_string(next() % 10000);
      price[i] = static_cast<double>(next() % 10000) / 100.0 + 1.0;
      qty[i] = static_cast<std::int64_t>(next() % 10 + 1);
    }
    return Frame::from_columns({{"id", Column::int64(id)},
                                {"region", Column::strings(region)},
                                {"customer", Column::strings(customer)},
                                {"price", Column::float64(price)},
                                {"qty", Column::int64(qty)}});
  }();
  return df;
}

const Json& steps() {
  static const Json s = Json::parse(R"([
    {"type": "filter", "params": {"col": "qty", "op": ">=", "val": "5"}},
    {"type": "calc", "params": {"col_name": "amount", "formula": "price * qty"}}
  ])");
  return s;
}
constexpr const char* kSql = "SELECT *, price * qty AS amount FROM t WHERE qty >= 5";

// A folder of the run, removed at exit.
const fs::path& work_dir() {
  static const vx::test_support::TempDir dir("vx-bench-datastudio");
  return dir.path;
}
const fs::path& session_file() {
  static const fs::path path = [] {
    const fs::path p = work_dir() / "session.pkl";
    vx::datastudio::write_session_frame(p, rows());
    return p;
  }();
  return path;
}

// A DuckDB database file holding the frame as table t.
struct DuckdbFile {
  vx::sql::duckdb::Database db;
  vx::sql::duckdb::Connection con;
  explicit DuckdbFile(const fs::path& path) : db(path), con(db) {}
};
// Made after the frame, so it is closed (its worker threads stopped) before the frame goes.
DuckdbFile& duckdb_file() {
  rows();
  static DuckdbFile f(work_dir() / "baseline.duckdb");
  static const bool filled = [] {
    auto registration = vx::store::register_frame(f.con, "df", rows());
    f.con.execute("CREATE TABLE t AS SELECT * FROM df");
    return true;
  }();
  (void)filled;
  return f;
}

void BM_SessionWriteRead(benchmark::State& state) {
  rows();
  const fs::path path = work_dir() / "write.pkl";
  for (auto _ : state) {
    vx::datastudio::write_session_frame(path, rows());
    const Frame back = vx::datastudio::read_session_frame(path);
    benchmark::DoNotOptimize(back.num_rows());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_SessionRead(benchmark::State& state) {
  session_file();
  for (auto _ : state) benchmark::DoNotOptimize(vx::datastudio::read_session_frame(session_file()).num_rows());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_DuckdbTableWriteRead(benchmark::State& state) {
  DuckdbFile& f = duckdb_file();
  auto registration = vx::store::register_frame(f.con, "df", rows());
  for (auto _ : state) {
    f.con.execute("CREATE OR REPLACE TABLE w AS SELECT * FROM df");
    auto r = f.con.query("SELECT * FROM w");
    benchmark::DoNotOptimize(vx::store::result_to_frame(r).num_rows());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_DuckdbTableRead(benchmark::State& state) {
  DuckdbFile& f = duckdb_file();
  for (auto _ : state) {
    auto r = f.con.query("SELECT * FROM t");
    benchmark::DoNotOptimize(vx::store::result_to_frame(r).num_rows());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_ApplySteps(benchmark::State& state) {
  session_file();
  std::size_t out = 0;
  for (auto _ : state) {
    const Frame df = vx::steps::process_steps(vx::datastudio::read_session_frame(session_file()), steps());
    out = df.num_rows();
    benchmark::DoNotOptimize(vx::datastudio::_build_preview_payload(df).size());
  }
  state.counters["rows_out"] = static_cast<double>(out);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void duckdb_steps(benchmark::State& state, int threads) {
  DuckdbFile& f = duckdb_file();
  f.con.execute("SET threads = " + std::to_string(threads));
  std::size_t out = 0;
  for (auto _ : state) {
    auto r = f.con.query(kSql);
    const Frame df = vx::store::result_to_frame(r);
    out = df.num_rows();
    benchmark::DoNotOptimize(df.num_columns());
  }
  state.counters["rows_out"] = static_cast<double>(out);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
void BM_DuckdbSql_1Thread(benchmark::State& state) { duckdb_steps(state, 1); }
void BM_DuckdbSql_4Threads(benchmark::State& state) { duckdb_steps(state, 4); }

// The store of this benchmark alone, closed when it ends (while the thread's connection lives).
void BM_ExportCsv(benchmark::State& state) {
  vx::bench::TempStore store("vx-bench-datastudio-store");
  {
    auto conn = vx::store::get_connection(false);
    auto registration = vx::store::register_frame(conn->raw(), "df", rows());
    conn->raw().execute("CREATE OR REPLACE TABLE etl_bench AS SELECT * FROM df");
  }
  const std::string path = (work_dir() / "export.csv").string();
  for (auto _ : state) {
    if (!vx::store::export_table_to_csv("etl_bench", path)) state.SkipWithError("export failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_DuckdbCopyCsv(benchmark::State& state) {
  DuckdbFile& f = duckdb_file();
  f.con.execute("SET threads = 4");
  const std::string path = (work_dir() / "copy.csv").string();
  for (auto _ : state) f.con.execute("COPY t TO '" + path + "' (HEADER, DELIMITER ',')");
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

BENCHMARK(BM_SessionWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbTableWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbTableRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplySteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbSql_1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbSql_4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbCopyCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
