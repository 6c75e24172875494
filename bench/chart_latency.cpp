// The process side of bench/chart_latency.sh: the latency of one chart answer over HTTP on one
// keep-alive connection, beside the very statement the chart's build sends, run on DuckDB
// directly with the store's settings, in interleaved rounds of the same run.
//
//   --prepare BASE ROWS GROUPS  the table bench_sales (GROUPS text regions, an amount) of ROWS
//                               rows, its subject and a line chart of the sum of amount by
//                               region (every group is a point); the regions are hashed texts
//                               (md5 of the row number modulo GROUPS), so that the rows of a
//                               group are spread over the table and no order of the texts
//                               follows the rows' order; the statements the chart's
//                               build sends, captured from the build itself, go to
//                               BASE/statements.sql; the store file is copied to BASE/bare.duckdb
//   --rounds PORT COOKIE BASE ROUNDS N
//                               ROUNDS rounds (after one warm-up round) of N chart requests to
//                               the running server and N runs of the captured statements on
//                               BASE/bare.duckdb through DuckDB's C API (the store's threads and
//                               memory limit, every chunk fetched), in blocks of N/2 one after
//                               another, ordered A B B A with the first side alternating; each
//                               round once on the machine as it is and once under a load this
//                               process makes (half the cores spinning); per round the medians
//                               and their ratio, then the median ratio of each
#include "support/bare_duckdb.h"
#include "support/chart_builds.h"
#include "support/cpu_load.h"
#include "support/hashed_sales.h"
#include "support/median.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/store/store_settings.h"
#include "platform/json/json.h"
#include "platform/web/httplib_transport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vx;
using json::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kTable = "bench_sales";

Json chart_record() {
  return Json::parse(R"({"id": 1, "title": "Ciro / bölge", "subject_id": 1, "etl_id": "bench-sales",
    "chart_type": "line", "enabled": true, "x_column": "region",
    "metric_spec": {"chart_family": "line", "x_dimension": "region",
                    "measures": [{"column": "amount", "aggregation": "sum"}]}})");
}

int prepare(const std::string& base, long rows, long groups) {
  fs::create_directories(fs::path(base) / "config");
  store::set_store_base_dir(base);
  bench::make_hashed_sales(kTable, rows, groups);
  // The statements of one build of the chart, as the build sends them.
  std::size_t points = 0;
  const std::vector<std::string> statements = bench::chart_build_statements(chart_record(), kTable, &points);
  std::ofstream out(fs::path(base) / "statements.sql");
  for (const std::string& s : statements) out << s << "\n";
  store::close_thread_connection();
  store::release_store_database();
  fs::copy_file(fs::path(base) / "DataSet" / "datastudio.duckdb", fs::path(base) / "bare.duckdb",
                fs::copy_options::overwrite_existing);

  bench::put_subject_configs(base, kTable, rows);
  bench::put_config(base, "charts_config.json", Json{{"charts", Json::array({chart_record()})}});
  std::cout << "prepared " << rows << " rows in " << groups << " groups; " << points
            << " points; the build's statements:\n";
  for (const std::string& s : statements) std::cout << "  " << s << "\n";
  return 0;
}

using vx::bench::median;

int rounds(int port, const std::string& cookie, const std::string& base, int round_count, int per_round) {
  std::vector<std::string> statements;
  {
    std::ifstream in(fs::path(base) / "statements.sql");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) statements.push_back(line);
  }
  if (statements.empty()) {
    std::cerr << "chart_latency: no statements in " << base << "/statements.sql" << std::endl;
    return 1;
  }
  bench::BareDuckDb database((fs::path(base) / "bare.duckdb").string(), store::store_threads(),
                             store::store_memory_limit_mib());
  bench::BareDuckDb::Connection bare(database);

  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  const httplib::Headers headers{{"Cookie", "session=" + cookie}, {"Accept", "application/json"}};
  std::size_t answer_bytes = 0;
  auto http_once = [&] {
    const Clock::time_point a = Clock::now();
    auto r = client.Get("/api/get_chart_data/system_1", headers);
    if (!r || r->status != 200) throw std::runtime_error("chart answer failed: " + (r ? std::to_string(r->status) : std::string("no answer")));
    answer_bytes = r->body.size();
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
  };
  std::size_t rows = 0;
  auto bare_once = [&] {
    const Clock::time_point a = Clock::now();
    for (const std::string& s : statements) rows = bare.run(s);
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
  };

  bench::CpuLoad load;
  std::vector<double> ratios[2];
  for (int round = -1; round < round_count; ++round) {
    std::string line = "round " + std::to_string(round + 1) + ":";
    for (int loaded = 0; loaded < 2; ++loaded) {
      if (loaded) load.start();
      std::vector<double> http, direct;
      // Each side runs its requests one after another, as a user's requests or a plain program's
      // statements run: alternating request by request leaves each side's threads asleep and its
      // caches cold before every run, which slows DuckDB's side the more (its share of the time
      // being the larger) and flatters the server. Blocks of N/2 in the order A B B A, the first
      // side alternating from round to round, so that a change of the machine's load falls on both.
      const bool http_first = (round + loaded) % 2 == 0;
      const int first_half = per_round / 2, second_half = per_round - per_round / 2;
      for (int half = 0; half < 2; ++half) {
        const bool http_now = (half == 0) == http_first;
        const int count = half ? second_half : first_half;
        for (int side = 0; side < 2; ++side) {
          const bool http_side = (side == 0) == http_now;
          for (int i = 0; i < count; ++i) http_side ? http.push_back(http_once()) : direct.push_back(bare_once());
        }
      }
      const double machine_load = bench::load_average();
      load.stop();
      const double h = median(http), d = median(direct);
      ratios[loaded].push_back(h / d);
      char part[160];
      std::snprintf(part, sizeof part, " %s HTTP %.2f ms, DuckDB %.2f ms, ratio %.2f (load %.2f);",
                    loaded ? "loaded" : "quiet", h, d, h / d, machine_load);
      line += part;
    }
    if (round >= 0) std::printf("%s\n", line.c_str());
    else ratios[0].clear(), ratios[1].clear();
  }
  std::printf("median ratio quiet %.2f, under load (%u cores spinning) %.2f, over %d rounds of %d; %zu groups, %zu bytes "
              "of JSON per answer; DuckDB threads %d, %u cores\n",
              median(ratios[0]), load.workers(), median(ratios[1]), round_count, per_round, rows, answer_bytes,
              store::store_threads(), std::thread::hardware_concurrency());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 5 && !std::strcmp(argv[1], "--prepare")) return prepare(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    if (argc >= 7 && !std::strcmp(argv[1], "--rounds"))
      return rounds(std::atoi(argv[2]), argv[3], argv[4], std::max(1, std::atoi(argv[5])), std::max(1, std::atoi(argv[6])));
  } catch (const std::exception& e) {
    std::cerr << "chart_latency: " << e.what() << std::endl;
    return 1;
  }
  std::cerr << "usage: bench_chart_latency --prepare BASE ROWS GROUPS | --rounds PORT COOKIE BASE ROUNDS N\n";
  return 2;
}
