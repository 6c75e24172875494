// Reading a generated 1-million-row, 20-column CSV file into a frame, beside DuckDB's
// read_csv of the same file into a table in the same run.
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/frame/csv_reader.h"

namespace {

constexpr int kRows = 1000000;

const std::string& csv_file() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "vx_bench_readers_1m.csv").string();
    if (std::filesystem::exists(p)) return p;
    std::ofstream out(p, std::ios::binary);
    // 8 integer, 6 float, 4 text and 2 boolean columns; every 50th float cell empty.
    for (int c = 0; c < 20; ++c) out << (c ? "," : "") << "col" << c;
    out << "\n";
    std::string line;
    char buf[64];
    for (int r = 0; r < kRows; ++r) {
      line.clear();
      for (int c = 0; c < 8; ++c) {
        std::snprintf(buf, sizeof buf, "%s%d", c ? "," : "", (r * (c + 7)) % 1000003);
        line += buf;
      }
      for (int c = 0; c < 6; ++c) {
        if ((r + c) % 50 == 0) line += ",";
        else {
          std::snprintf(buf, sizeof buf, ",%.3f", (r % 10007) * 0.731 + c);
          line += buf;
        }
      }
      for (int c = 0; c < 4; ++c) {
        std::snprintf(buf, sizeof buf, ",müşteri %d-%d", r % 977, c);
        line += buf;
      }
      line += (r % 3) ? ",True" : ",False";
      line += (r % 7) ? ",false\n" : ",true\n";
      out << line;
    }
    return p;
  }();
  return path;
}

void BM_FrameReadCsv(benchmark::State& state) {
  const std::string& path = csv_file();
  vx::frame::CsvReadOptions opts;
  opts.delimiter = ',';
  for (auto _ : state) {
    auto df = vx::frame::read_csv(path, opts);
    if (df.num_rows() != kRows || df.num_columns() != 20) throw std::runtime_error("wrong shape");
    benchmark::DoNotOptimize(df);
  }
}

void BM_DuckdbReadCsv(benchmark::State& state) {
  const std::string& path = csv_file();
  duckdb_database db;
  duckdb_connection con;
  if (duckdb_open(nullptr, &db) != DuckDBSuccess || duckdb_connect(db, &con) != DuckDBSuccess)
    throw std::runtime_error("duckdb");
  const std::string sql = "CREATE OR REPLACE TABLE t AS SELECT * FROM read_csv('" + path + "')";
  for (auto _ : state) {
    duckdb_result res;
    if (duckdb_query(con, sql.c_str(), &res) != DuckDBSuccess) throw std::runtime_error(duckdb_result_error(&res));
    duckdb_destroy_result(&res);
  }
  duckdb_disconnect(&con);
  duckdb_close(&db);
}

}  // namespace

BENCHMARK(BM_FrameReadCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DuckdbReadCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
