// A CSV file of ROWS rows (default 1,000,000; about 65 bytes a row: an id, a date text, two
// texts, two numbers and a note) taken in as the server takes it, in this process and beside
// DuckDB's own reader, in interleaved rounds:
//   server: the two steps of a file source becoming a dataset: saving the connection reads the
//           file and writes its source cache in the background (ensure_file_cache_result), then
//           the dataset task streams the saved query "SELECT * FROM <table>" from the rows read
//           into the store (write_stream_query_to_table, the dataset's statistics profile
//           included), ending once the cache is written;
//   duckdb: the file loaded as a user loads it into a database of its own: a new database file
//           opened with the store's threads and memory limit, CREATE TABLE AS SELECT * FROM
//           read_csv(...), CHECKPOINT, closed (all of it timed).
// Prints both steps, the total and DuckDB's time per round, the ratio, and the median ratio, first
// quiet and then under a load of its own (half the cores kept busy by child processes), ROUNDS
// rounds each.
// Usage: bench_ingest_csv [ROWS] [ROUNDS]
// For bench/ingest_http.sh, which takes the same file in through the running server:
//   bench_ingest_csv --write-csv PATH ROWS   writes the file only;
//   bench_ingest_csv --duckdb CSV DIR        DuckDB's side once, its database file in DIR,
//                                            prints its seconds;
//   bench_ingest_csv --http PORT COOKIE UPLOADED ROWS ROUND SUBJECTS [query|auto]
//                                            the rest of a round against the running server once
//                                            the file is uploaded (its saved path UPLOADED): the
//                                            connection saved, then its table made a dataset
//                                            either as a saved query (query, the default:
//                                            /query_builder/save_query) or by the automatic
//                                            generation (auto: /datasource/auto_generate_etl),
//                                            the task followed until the dataset is ready
//                                            (checked to hold ROWS rows in the SUBJECTS file);
//                                            prints the seconds of the two steps. The answers are
//                                            parsed outside the timed requests and the task is
//                                            asked after every 5 ms, so that the figures are the
//                                            server's.
#include "app/foundation/config_store.h"
#include "data/etl/writer.h"
#include "data/query_builder/cache_table_name.h"
#include "data/query_builder/file_cache.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/store/store_settings.h"
#include "platform/os/files.h"
#include "platform/web/httplib_transport.h"
#include "support/bare_duckdb.h"
#include "support/cpu_load.h"
#include "support/median.h"
#include "support/temp_dir.h"
#include "support/test_foundation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vx;
using json::Json;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

void write_csv(const fs::path& path, long rows) {
  std::ofstream out(path);
  out << "siparis_no,tarih,bolge,kategori,tutar,adet,aciklama\n";
  const char* regions[] = {"Ege", "Marmara", "İç Anadolu", "Akdeniz", "Karadeniz", "Doğu Anadolu", "Güneydoğu"};
  char line[256];
  for (long i = 0; i < rows; ++i) {
    const int day = static_cast<int>(i % 730);
    const int y = 2024 + day / 365, doy = day % 365, m = 1 + doy / 31 % 12, d = 1 + doy % 28;
    std::snprintf(line, sizeof line, "%ld,%04d-%02d-%02d,%s,Kategori %ld,%.2f,%ld,sipariş notu %ld\n", 100000 + i, y, m,
                  d, regions[i % 7], i % 40, (i % 9973) * 0.37, 1 + i % 9, i % 1000);
    out << line;
  }
}

using vx::bench::load_average;

}  // namespace

// DuckDB's side, as a user's file is loaded into a database of its own: the database file
// DIR/duck.duckdb opened afresh (the store's threads and memory limit), CREATE TABLE AS read_csv,
// CHECKPOINT, closed; the seconds of all of it.
double duckdb_load_seconds(const fs::path& csv, const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path file = dir / "duck.duckdb";
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(file.string() + ".wal", ec);
  const int threads = store::store_threads();
  const std::uint64_t memory_mib = store::store_memory_limit_mib();
  const Clock::time_point c = Clock::now();
  {
    bench::BareDuckDb database(file.string(), threads, memory_mib);
    bench::BareDuckDb::Connection con(database);
    con.run("CREATE TABLE duck_siparisler AS SELECT * FROM read_csv('" + csv.string() + "')");
    con.run("CHECKPOINT");
  }
  return seconds_since(c);
}

// DuckDB's side alone, in a process of its own (for bench/ingest_http.sh).
int duckdb_only(const fs::path& csv, const fs::path& dir) {
  std::printf("%.3f\n", duckdb_load_seconds(csv, dir));
  return 0;
}

// One round of the upload-to-dataset road through the running server.
int http_round(int port, const std::string& cookie, const std::string& path, long rows, const std::string& round,
               const fs::path& subjects, const std::string& way) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600, 0);
  client.set_write_timeout(600, 0);
  const httplib::Headers headers{{"Cookie", "session=" + cookie}, {"Accept", "application/json"}};
  auto fail = [](const std::string& what, const httplib::Result& res) {
    std::fprintf(stderr, "ingest_http: %s failed: %s\n", what.c_str(),
                 res ? (std::to_string(res->status) + " " + res->body.substr(0, 400)).c_str() : "no answer");
    return 1;
  };
  const Clock::time_point t1 = Clock::now();
  auto saved = client.Post("/datasource/save_connection", headers,
                           httplib::Params{{"provider", "excel"}, {"name", "Siparişler " + round}, {"database", path}});
  const double save_s = seconds_since(t1);
  if (!saved || saved->status != 200) return fail("saving the connection", saved);
  const Json answer = Json::parse(saved->body);
  const std::string connection = answer.value("connection_id", std::string());
  const std::string table =
      answer.contains("tables") && answer["tables"].is_array() && !answer["tables"].empty() ? answer["tables"][0].get<std::string>() : "";
  if (connection.empty() || table.empty()) return fail("saving the connection", saved);

  const bool automatic = way == "auto";
  const char* route = automatic ? "/datasource/auto_generate_etl" : "/query_builder/save_query";
  const std::string body =
      automatic ? Json{{"connection_id", connection}, {"subject_id", "bench"}, {"tables", Json::array({table})}}.dump()
                : Json{{"subject_id", "bench"},
                       {"name", "Siparişler " + round},
                       {"sql", "SELECT * FROM \"" + table + "\""},
                       {"diagram_data", {{"connectionId", connection}, {"nodes", Json::array()}, {"links", Json::array()}}}}
                      .dump();
  const Clock::time_point t2 = Clock::now();
  auto queued = client.Post(route, headers, body, "application/json");
  if (!queued || queued->status != 200) return fail(route, queued);
  const std::string task = Json::parse(queued->body).value("task_id", std::string());
  if (task.empty()) return fail(route, queued);
  for (;;) {
    auto st = client.Get("/api/task_status/" + task, headers);
    if (!st || st->status != 200) return fail("task_status", st);
    const std::string status = Json::parse(st->body).value("status", std::string());
    if (status == "completed") break;
    if (status == "failed") return fail("the dataset task", st);
    if (seconds_since(t2) > 600) return fail("the dataset task (ten minutes)", st);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double dataset_s = seconds_since(t2);
  const long got = Json::parse(os::read_file(subjects))["subjects"][0]["etl"].back().value("row_count", -1L);
  if (got != rows) {
    std::fprintf(stderr, "ingest_http: the dataset holds %ld rows, not %ld\n", got, rows);
    return 1;
  }
  std::printf("%.3f %.3f\n", save_s, dataset_s);
  return 0;
}

int main(int argc, char** argv) {
  if ((argc == 8 || argc == 9) && std::string(argv[1]) == "--http")
    return http_round(std::atoi(argv[2]), argv[3], argv[4], std::atol(argv[5]), argv[6], argv[7],
                      argc == 9 ? argv[8] : "query");
  if (argc == 4 && std::string(argv[1]) == "--write-csv") {
    write_csv(argv[2], std::max(1L, std::atol(argv[3])));
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--duckdb") return duckdb_only(argv[2], argv[3]);
  const long rows = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  test_support::TempDir base("vx-bench-ingest");
  test_support::TempDir resources("vx-bench-ingest-res");
  test_support::link_repository_resources(resources.path, test_support::ResourceParts::languages);
  test_support::init_development_foundation(base.path, resources.path);
  store::set_store_base_dir(base.str());
  fs::create_directories(base.path / "DataSet" / "uploads");
  const fs::path csv = base.path / "DataSet" / "uploads" / "siparisler.csv";
  write_csv(csv, rows);
  const std::string table = query_builder::cache_table_name(query_builder::csv_table_start(csv.string()));
  foundation::save_config_json(
      "db_config.json",
      Json{{"excel", {{"connections", Json::array({{{"id", "csv-1"}, {"name", "Siparişler"},
                                                   {"database", csv.string()}}})}}}});
  std::printf("ingest_csv: %ld rows, %.1f MB of CSV; DuckDB threads %d, %u cores; load %.2f\n", rows,
              fs::file_size(csv) / 1e6, store::store_threads(), std::thread::hardware_concurrency(), load_average());

  for (const bool loaded : {false, true}) {
    vx::bench::CpuLoad load;
    if (loaded) load.start();
    const char* condition = loaded ? "under load" : "quiet";
    std::printf("%s: %u busy processes of our own\n", condition, load.processes());
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
      // The cache is built afresh every round, as a new upload is.
      std::error_code ec;
      fs::remove(csv.string() + ".cache.db", ec);
      const Clock::time_point a = Clock::now();
      const auto cache = query_builder::ensure_file_cache_result(csv.string(), nullptr, [](const std::string&) {},
                                                                 query_builder::FileCacheWrite::in_background);
      const double cache_s = seconds_since(a);
      const Clock::time_point b = Clock::now();
      const etl::EtlWriteResult written =
          etl::write_stream_query_to_table("csv-1", "SELECT * FROM " + table, "etl_1_siparisler", "1");
      const double dataset_s = seconds_since(b);
      if (!cache || !written.success || written.row_count != rows) {
        std::fprintf(stderr, "ingest_csv: the server's way failed: %s\n", written.error.value_or("row count").c_str());
        return 1;
      }
      const double duck_s = duckdb_load_seconds(csv, base.path / "duck");
      const double total = cache_s + dataset_s;
      ratios.push_back(total / duck_s);
      std::printf("round %d: server %.2f s (file cache %.2f s, dataset %.2f s), DuckDB load %.2f s, ratio %.2f (load %.2f)\n",
                  round + 1, total, cache_s, dataset_s, duck_s, total / duck_s, load_average());
    }
    std::printf("ingest_csv %s: median ratio %.2f over %d rounds (load %.2f)\n", condition, vx::bench::median(ratios),
                rounds, load_average());
  }
  store::close_thread_connection();
  store::release_store_database();
  return 0;
}
