// Reading a chart's grouped answer out of DuckDB, once its statement has run: the chart's
// statement (sum of amount by GROUPS hashed text categories over ROWS rows, as the chart's
// build sends it) is run untimed, then only the reading of its materialized result and the
// release of what was read are timed, in interleaved rounds:
//   bare     DuckDB's C API on a connection of the store's database: every chunk fetched and
//            the result destroyed;
//   buffers  our result class: every chunk read into column buffers (fetch_all);
//   frame    the store's reading of the result into a data frame (result_to_frame), as every
//            chart answer does, the frame then released.
// Each round once on the machine as it is and once under a load this process makes (half the
// cores spinning). Prints the median microseconds of each way and their ratios to the bare one.
//
// Usage: bench_store_frame_read [ROWS [GROUPS [ROUNDS [N]]]]
#include "data/store/internal/connections.h"
#include "data/store/query_building.h"
#include "data/store/result_frame.h"
#include "data/store/store.h"
#include "data/store/store_connection.h"
#include "data/store/store_query.h"
#include "data/store/store_settings.h"
#include "data/store/table_reference.h"
#include "platform/json/json.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "support/cpu_load.h"
#include "support/hashed_sales.h"
#include "support/median.h"
#include "support/temp_store.h"

#include <duckdb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vx;
using json::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kTable = "bench_sales";

using vx::bench::median;

double micros_since(Clock::time_point a) {
  return std::chrono::duration<double, std::micro>(Clock::now() - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long groups = argc > 2 ? std::atol(argv[2]) : 1000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const int per_round = argc > 4 ? std::max(1, std::atoi(argv[4])) : 40;
  try {
    bench::TempStore temp("vx-bench-frame-read");
    bench::make_hashed_sales(kTable, rows, groups);
    const store::GroupedMetricsQuery query{
        .dimensions = Json::parse(R"([{"column": "region", "alias": "region", "op": null}])"),
        .metrics = Json::parse(R"([{"column": "amount", "agg": "sum", "alias": "metric_value"}])"),
        .filters = Json::object(),
        .drill_filters = Json::array(),
        .order_by = Json::parse(R"([{"key": "region", "direction": "ASC"}])"),
        .limit = 120001};
    store::SqlStatement statement;
    {
      auto conn = store::get_connection();
      const store::ColumnMetadata meta = store::_get_table_column_metadata(*conn, kTable);
      statement = store::_grouped_metrics_statement(store::normalize_table_reference(kTable), meta, query);
    }
    std::printf("statement: %s\n", statement.sql.c_str());
    const std::shared_ptr<sql::duckdb::Database> database = store::store_database();
    duckdb_connection bare = nullptr;
    if (duckdb_connect(database->handle(), &bare) != DuckDBSuccess) throw std::runtime_error("duckdb connect failed");
    if (!statement.params.empty()) throw std::runtime_error("the chart's statement has parameters");
    const std::string& bare_sql = statement.sql;

    enum Way { kBare, kBuffers, kFrame, kWays };
    const char* names[kWays] = {"bare", "buffers", "frame"};
    // One timed read of `way`; the statement runs before the clock starts.
    auto read_once = [&](int way) -> double {
      if (way == kBare) {
        duckdb_result result;
        if (duckdb_query(bare, bare_sql.c_str(), &result) != DuckDBSuccess) {
          std::string message = duckdb_result_error(&result);
          duckdb_destroy_result(&result);
          throw std::runtime_error(message);
        }
        const Clock::time_point a = Clock::now();
        std::size_t n = 0;
        for (duckdb_data_chunk chunk; (chunk = duckdb_fetch_chunk(result)) != nullptr;) {
          n += duckdb_data_chunk_get_size(chunk);
          duckdb_destroy_data_chunk(&chunk);
        }
        duckdb_destroy_result(&result);
        const double us = micros_since(a);
        if (n != static_cast<std::size_t>(std::min(groups, rows))) throw std::runtime_error("bare: another row count");
        return us;
      }
      auto conn = store::get_connection();
      std::optional<sql::duckdb::Result> result(conn->query(statement.sql, statement.params));
      const Clock::time_point a = Clock::now();
      std::size_t n = 0;
      if (way == kBuffers) {
        std::vector<sql::duckdb::ColumnBuffer> buffers = result->fetch_all();
        result.reset();
        n = buffers.empty() ? 0 : buffers[0].size();
      } else {
        frame::Frame f = store::result_to_frame(*result);
        result.reset();
        n = f.num_rows();
      }
      const double us = micros_since(a);
      if (n != static_cast<std::size_t>(std::min(groups, rows)))
        throw std::runtime_error(std::string(names[way]) + ": another row count");
      return us;
    };
    for (int w = 0; w < kWays; ++w) read_once(w);

    bench::CpuLoad load;
    std::vector<double> ratios[2][kWays], micros[2][kWays];
    for (int round = 0; round < rounds; ++round) {
      for (int loaded = 0; loaded < 2; ++loaded) {
        if (loaded) load.start();
        std::vector<double> times[kWays];
        for (int i = 0; i < per_round; ++i)
          for (int k = 0; k < kWays; ++k) {
            const int w = (k + i) % kWays;
            times[w].push_back(read_once(w));
          }
        const double machine_load = bench::load_average();
        load.stop();
        const double base = median(times[kBare]);
        std::string line = "round " + std::to_string(round + 1) + (loaded ? ", loaded:" : ", quiet:");
        for (int w = 0; w < kWays; ++w) {
          const double m = median(times[w]);
          ratios[loaded][w].push_back(m / base);
          micros[loaded][w].push_back(m);
          char part[96];
          std::snprintf(part, sizeof part, " %s %.1f us (%.2f);", names[w], m, m / base);
          line += part;
        }
        std::printf("%s load %.2f\n", line.c_str(), machine_load);
      }
    }
    for (int loaded = 0; loaded < 2; ++loaded) {
      std::string line = loaded ? "median, under load (" + std::to_string(load.workers()) + " cores spinning):"
                                : std::string("median, quiet:");
      for (int w = 0; w < kWays; ++w) {
        char part[96];
        std::snprintf(part, sizeof part, " %s %.1f us (%.2f);", names[w], median(micros[loaded][w]),
                      median(ratios[loaded][w]));
        line += part;
      }
      std::printf("%s %ld rows, %ld groups\n", line.c_str(), rows, groups);
    }
    duckdb_disconnect(&bare);
    store::close_thread_connection();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_frame_read: %s\n", e.what());
    return 1;
  }
  return 0;
}
