// A dataset's step list over 1 million rows through the step engine (a calculated column, a
// filter, a sort and a dropped column, labels normalised first), beside the same work as one
// DuckDB SQL statement over the same rows registered as a relation, in the same run; and the
// same step list with a pass-through python step added (the frame crosses to a python3 child and
// back). DuckDB runs with one thread (the engine's count) and with four.
#include "data/steps/engine.h"
#include "data/store/frame_source.h"
#include "data/store/result_frame.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vx::frame::Column;
using vx::frame::Frame;
using vx::json::Json;

constexpr std::size_t kRows = 1'000'000;

const Json& steps() {
  static const Json s = Json::parse(R"([
    {"type": "calc", "params": {"col_name": "Amount", "formula": "Price * Qty"}},
    {"type": "filter", "params": {"col": "amount", "op": "gte", "val": "100"}},
    {"type": "sort", "params": {"col": "amount", "asc": false}},
    {"type": "drop", "params": {"col": "Customer"}}
  ])");
  return s;
}

const Json& steps_with_python() {
  static const Json s = [] {
    Json out = steps();
    out.push_back(Json::parse(R"({"type": "python", "params": {"code": "pass"}})"));
    return out;
  }();
  return s;
}

constexpr const char* kSql =
    "SELECT \"Id\" AS id, \"Region\" AS region, \"Price\" AS price, \"Qty\" AS qty, \"Price\" * \"Qty\" AS amount "
    "FROM df WHERE \"Price\" * \"Qty\" >= 100 ORDER BY amount DESC";

const Frame& rows() {
  static const Frame df = [] {
    std::vector<std::int64_t> id(kRows), qty(kRows), customer(kRows);
    std::vector<double> price(kRows);
    std::vector<std::string> region(kRows);
    std::uint64_t s = 42;
    const auto next = [&] {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return s >> 33;
    };
    const char* regions[] = {"Marmara", "Ege", "Akdeniz", "İç Anadolu", "Karadeniz", "Doğu", "Güneydoğu", "Trakya"};
    for (std::size_t i = 0; i < kRows; ++i) {
      id[i] = static_cast<std::int64_t>(i);
      region[i] = regions[next() % 8];
      customer[i] = static_cast<std::int64_t>(next() % 10000);
      price[i] = static_cast<double>(next() % 10000) / 100.0 + 1.0;
      qty[i] = static_cast<std::int64_t>(next() % 10 + 1);
    }
    return Frame::from_columns({{"Id", Column::int64(id)},
                                {"Region", Column::strings(region)},
                                {"Customer", Column::int64(customer)},
                                {"Price", Column::float64(price)},
                                {"Qty", Column::int64(qty)}});
  }();
  return df;
}

// Same columns, rows and amounts in the same descending order (ties may differ in order).
bool same_result(const Frame& a, const Frame& b) {
  if (a.columns() != b.columns() || a.num_rows() != b.num_rows()) return false;
  const auto& x = a.column("amount").floats();
  const auto& y = b.column("amount").floats();
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i] - y[i]) > 1e-9) return false;
  return true;
}

void run_steps(benchmark::State& state, const Json& list) {
  std::size_t out_rows = 0;
  for (auto _ : state) {
    const Frame out = vx::steps::process_steps(rows(), list);
    out_rows = out.num_rows();
    benchmark::DoNotOptimize(out.num_columns());
  }
  state.counters["rows_out"] = static_cast<double>(out_rows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_ProcessSteps(benchmark::State& state) { run_steps(state, steps()); }
void BM_ProcessSteps_WithPythonStep(benchmark::State& state) { run_steps(state, steps_with_python()); }

void duckdb_sql(benchmark::State& state, int threads) {
  using namespace vx::sql::duckdb;
  Database db = Database::in_memory();
  Connection con(db);
  con.execute("SET threads = " + std::to_string(threads));
  auto registration = vx::store::register_frame(con, "df", rows());
  {
    Result r = con.query(kSql);
    if (!same_result(vx::store::result_to_frame(r), vx::steps::process_steps(rows(), steps())))
      state.SkipWithError("DuckDB and the step engine disagree");
  }
  std::size_t out_rows = 0;
  for (auto _ : state) {
    Result r = con.query(kSql);
    const Frame out = vx::store::result_to_frame(r);
    out_rows = out.num_rows();
    benchmark::DoNotOptimize(out.num_columns());
  }
  state.counters["rows_out"] = static_cast<double>(out_rows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_DuckdbSql_1Thread(benchmark::State& state) { duckdb_sql(state, 1); }
void BM_DuckdbSql_4Threads(benchmark::State& state) { duckdb_sql(state, 4); }

BENCHMARK(BM_ProcessSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessSteps_WithPythonStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DuckdbSql_1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbSql_4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
