// The store side of bench/chart_data_load.sh: writes the benchmark's dataset into a base
// directory's store file, and runs the bare store query of the benchmark's chart from many
// threads at once in this process, for the same measure (requests per second, p99) that wrk
// gives for the chart data endpoint.
//
//   --prepare BASE ROWS          the table bench_sales (50 regions, an amount) of ROWS rows
//   --bare BASE THREADS SECONDS WARMUP sql|store   (WARMUP seconds of the same load first)
//       sql:   the very statement the chart's build sends (built by the store's own statement
//              builder from the chart's grouping), on each thread's store connection, every
//              result row fetched;
//       store: the store read the chart's build calls (column metadata, statement, result
//              frame), get_grouped_metrics_dataframe.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "data/store/internal/connections.h"
#include "data/store/query_building.h"
#include "data/store/store.h"
#include "data/store/table_reference.h"

namespace {

using namespace vx;
using json::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kTable = "bench_sales";

// The grouping the benchmark's bar chart (the sum of amount by region, the 15 largest) asks of
// the store; the chart's build sends exactly this.
store::GroupedMetricsQuery chart_query() {
  return {.dimensions = Json::parse(R"([{"column": "region", "alias": "region", "op": null}])"),
          .metrics = Json::parse(R"([{"column": "amount", "agg": "sum", "alias": "metric_value"}])"),
          .filters = Json::object(),
          .drill_filters = Json::array(),
          .order_by = Json::parse(R"([{"key": "metric_value", "direction": "DESC"}])"),
          .limit = 15};
}

int prepare(const std::string& base, long rows) {
  store::set_store_base_dir(base);
  {
    auto conn = store::get_connection(false);
    conn->execute(std::string("CREATE OR REPLACE TABLE ") + kTable +
                  " AS SELECT 'region_' || CAST(range % 50 AS VARCHAR) AS region, "
                  "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(" + std::to_string(rows) + ")");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  std::cout << "prepared " << rows << " rows in " << kTable << std::endl;
  return 0;
}

struct Phase {
  std::vector<double> latencies_ms;
  double seconds = 0;
  bool failed = false;
};

// THREADS threads asking the query for `seconds`, each as often as it can.
Phase run_phase(int threads, int seconds, const std::string& mode, const store::GroupedMetricsQuery& query,
                const store::SqlStatement& statement) {
  std::atomic<bool> failed{false};
  std::atomic<bool> go{false};
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(threads));
  Clock::time_point deadline;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<double>& mine = latencies[static_cast<std::size_t>(t)];
      while (!go.load()) std::this_thread::yield();
      try {
        while (Clock::now() < deadline) {
          const Clock::time_point a = Clock::now();
          std::size_t groups = 0;
          if (mode == "store") {
            groups = store::get_grouped_metrics_dataframe(kTable, query).num_rows();
          } else {
            auto conn = store::get_connection();
            auto result = conn->query(statement.sql, statement.params);
            auto buffers = result.fetch_all();
            groups = buffers.empty() ? 0 : buffers[0].valid.size();
          }
          if (groups != 15) failed = true;
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        }
      } catch (const std::exception& e) {
        std::cerr << "chart_data_load: " << e.what() << std::endl;
        failed = true;
      }
      store::close_thread_connection();
    });
  }
  const Clock::time_point started = Clock::now();
  deadline = started + std::chrono::seconds(seconds);
  go = true;
  for (auto& th : pool) th.join();
  Phase phase;
  phase.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  for (const auto& v : latencies) phase.latencies_ms.insert(phase.latencies_ms.end(), v.begin(), v.end());
  phase.failed = failed;
  return phase;
}

int bare(const std::string& base, int threads, int seconds, int warmup, const std::string& mode) {
  store::set_store_base_dir(base);
  const store::GroupedMetricsQuery query = chart_query();
  store::SqlStatement statement;
  {
    auto conn = store::get_connection();
    const store::ColumnMetadata meta = store::_get_table_column_metadata(*conn, kTable);
    statement = store::_grouped_metrics_statement(store::normalize_table_reference(kTable), meta, query);
  }
  store::close_thread_connection();
  if (warmup > 0) run_phase(threads, warmup, mode, query, statement);
  Phase phase = run_phase(threads, seconds, mode, query, statement);
  std::vector<double>& all = phase.latencies_ms;
  std::sort(all.begin(), all.end());
  const double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, static_cast<std::size_t>(all.size() * 0.99))];
  std::printf("%s: %d threads, %ds: %.2f requests/s, p99 latency %.2fms%s\n", mode.c_str(), threads, seconds,
              all.size() / phase.seconds, p99, phase.failed ? " (FAILED: wrong group count or errors)" : "");
  if (mode != "store") std::printf("statement: %s\n", statement.sql.c_str());
  store::release_store_database();
  return phase.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && !std::strcmp(argv[1], "--prepare")) return prepare(argv[2], std::atol(argv[3]));
  if (argc >= 7 && !std::strcmp(argv[1], "--bare"))
    return bare(argv[2], std::max(1, std::atoi(argv[3])), std::max(1, std::atoi(argv[4])), std::atoi(argv[5]), argv[6]);
  std::cerr << "usage: bench_chart_data_load --prepare BASE ROWS | --bare BASE THREADS SECONDS WARMUP sql|store\n";
  return 2;
}
