// Reading generated CSV files into a frame, beside DuckDB's read_csv of the same file into a
// table in the same run, both with the same threads (the reader's most, at most the machine's
// cores). Two shapes, each at 1 million and 10 million rows:
//   sales: 8 columns (id, date text, customer, product, region, quantity, unit price, amount);
//   wide:  20 columns (8 integer, 6 decimal with gaps, 4 text, 2 boolean).
// The files are written once into VX_BENCH_DIR (default: the temporary directory) and kept
// for later runs; they are never part of the repository.
//
// Names: frame/<shape>/<rows>, frame1/<shape>/<rows> (one thread), duckdb/<shape>/<rows>,
// duckdb1/<shape>/<rows> (one thread);
// `--write-files` only writes the missing files.
// Peak memory per reader needs one process per case: bench/readers_csv.sh runs them under
// /usr/bin/time -v and prints the table.
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/frame/csv_reader.h"

namespace {

namespace fs = std::filesystem;

std::string bench_dir() {
  const char* d = std::getenv("VX_BENCH_DIR");
  return d && *d ? d : fs::temp_directory_path().string();
}

void write_sales(std::ofstream& out, long rows) {
  static const char* kCustomers[] = {"Anadolu Gıda A.Ş.", "Ege Tekstil", "Marmara Yapı", "Karadeniz Balık",
                                     "İç Anadolu Tarım", "Akdeniz Turizm", "Doğu Ticaret"};
  static const char* kProducts[] = {"Çay 500 g", "Kahve", "Şeker 1 kg", "Un 5 kg", "Zeytinyağı 1 l", "Peynir",
                                    "Makarna", "Pirinç 2 kg", "Süt 1 l", "Yoğurt"};
  static const char* kRegions[] = {"Marmara", "Ege", "Akdeniz", "İç Anadolu", "Karadeniz", "Doğu", "Güneydoğu"};
  out << "order_id,order_date,customer,product,region,quantity,unit_price,amount\n";
  std::string line;
  char buf[256];
  for (long r = 0; r < rows; ++r) {
    const int qty = static_cast<int>(r % 37) + 1;
    const double price = static_cast<double>((r * 7919) % 50000) / 100.0 + 1.0;
    std::snprintf(buf, sizeof buf, "%ld,2024-%02d-%02d,%s,%s,%s,%d,%.2f,%.2f\n", 100000 + r,
                  static_cast<int>(r % 12) + 1, static_cast<int>(r % 28) + 1, kCustomers[r % 7], kProducts[r % 10],
                  kRegions[(r / 3) % 7], qty, price, price * qty);
    out << buf;
  }
}

void write_wide(std::ofstream& out, long rows) {
  // 8 integer, 6 float, 4 text and 2 boolean columns; every 50th float cell empty.
  for (int c = 0; c < 20; ++c) out << (c ? "," : "") << "col" << c;
  out << "\n";
  std::string line;
  char buf[64];
  for (long r = 0; r < rows; ++r) {
    line.clear();
    for (int c = 0; c < 8; ++c) {
      std::snprintf(buf, sizeof buf, "%s%ld", c ? "," : "", (r * (c + 7)) % 1000003);
      line += buf;
    }
    for (int c = 0; c < 6; ++c) {
      if ((r + c) % 50 == 0) {
        line += ",";
      } else {
        std::snprintf(buf, sizeof buf, ",%.3f", static_cast<double>(r % 10007) * 0.731 + c);
        line += buf;
      }
    }
    for (int c = 0; c < 4; ++c) {
      std::snprintf(buf, sizeof buf, ",müşteri %ld-%d", r % 977, c);
      line += buf;
    }
    line += (r % 3) ? ",True" : ",False";
    line += (r % 7) ? ",false\n" : ",true\n";
    out << line;
  }
}

std::string csv_file(const std::string& shape, long rows) {
  const fs::path p = fs::path(bench_dir()) / ("vx_bench_readers_" + shape + "_" + std::to_string(rows) + ".csv");
  if (fs::exists(p)) return p.string();
  const fs::path tmp = p.string() + ".part";
  {
    std::ofstream out(tmp, std::ios::binary);
    if (shape == "sales") write_sales(out, rows);
    else write_wide(out, rows);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
  return p.string();
}

// The threads of both sides: the most the frame reader takes on a large file (8), at most the
// machine's cores.
unsigned parallel_threads() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency())); }

std::size_t expected_columns(const std::string& shape) { return shape == "sales" ? 8 : 20; }

void frame_read(benchmark::State& state, std::string shape, long rows, unsigned threads) {
  const std::string path = csv_file(shape, rows);
  vx::frame::CsvReadOptions opts;
  opts.threads = threads;
  for (auto _ : state) {
    auto t = vx::frame::read_csv(path, opts);
    if (t.frame.num_rows() != static_cast<std::size_t>(rows) || t.frame.num_columns() != expected_columns(shape))
      throw std::runtime_error("wrong shape");
    benchmark::DoNotOptimize(t);
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(fs::file_size(path)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void duckdb_read(benchmark::State& state, std::string shape, long rows, unsigned threads) {
  const std::string path = csv_file(shape, rows);
  duckdb_database db;
  duckdb_connection con;
  if (duckdb_open(nullptr, &db) != DuckDBSuccess || duckdb_connect(db, &con) != DuckDBSuccess)
    throw std::runtime_error("duckdb");
  auto run = [&](const std::string& sql) {
    duckdb_result res;
    if (duckdb_query(con, sql.c_str(), &res) != DuckDBSuccess) {
      const std::string err = duckdb_result_error(&res);
      duckdb_destroy_result(&res);
      throw std::runtime_error(err);
    }
    duckdb_destroy_result(&res);
  };
  run("SET threads = " + std::to_string(threads));
  for (auto _ : state) {
    run("CREATE TABLE t AS SELECT * FROM read_csv('" + path + "')");
    state.PauseTiming();
    run("DROP TABLE t");
    state.ResumeTiming();
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(fs::file_size(path)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  duckdb_disconnect(&con);
  duckdb_close(&db);
}

void register_all() {
  for (const char* shape : {"sales", "wide"}) {
    for (long rows : {1000000L, 10000000L}) {
      const std::string suffix = std::string(shape) + "/" + (rows == 1000000L ? "1M" : "10M");
      const int iterations = rows == 1000000L ? 3 : 1;
      benchmark::RegisterBenchmark(("frame/" + suffix).c_str(), frame_read, shape, rows, parallel_threads())
          ->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
      benchmark::RegisterBenchmark(("frame1/" + suffix).c_str(), frame_read, shape, rows, 1u)
          ->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
      benchmark::RegisterBenchmark(("duckdb/" + suffix).c_str(), duckdb_read, shape, rows, parallel_threads())
          ->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
      benchmark::RegisterBenchmark(("duckdb1/" + suffix).c_str(), duckdb_read, shape, rows, 1u)
          ->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --write-files: only write the files that are missing (before measured runs).
  if (argc > 1 && std::string(argv[1]) == "--write-files") {
    for (const char* shape : {"sales", "wide"})
      for (long rows : {1000000L, 10000000L}) csv_file(shape, rows);
    return 0;
  }
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
