// Where the time of a chart's statement goes between DuckDB and the store's answer, in one
// process on one database: the chart's grouped sum (1,000,000 rows by default, GROUPS text
// groups, default 1,000) asked in interleaved rounds
//   bare           DuckDB's C API on a connection of the store's database, set as the store
//                  sets its connections (threads, insertion order), every chunk fetched;
//   bare+progress  the same with DuckDB's progress tracking on, as every connection of ours has
//                  it (the store reports a running query's progress);
//   bare prepared  prepared, then executed, through the C API;
//   wrapper        our connection class (prepared with its parameters, the statement time
//                  limit's watch), every chunk read into column buffers;
//   store          a store connection of the calling thread (get_connection), the statement
//                  as the chart's build sends it, the result turned into a frame;
//   store read     the store read the chart's build calls (get_grouped_metrics_dataframe:
//                  column metadata, statement, frame);
// each round once on the machine as it is and once under a load this process makes (half the
// cores spinning). Prints per round the medians of each way and their ratios to the bare one,
// then the median ratios.
//
// Usage: bench_chart_statement_paths [ROWS [GROUPS [ROUNDS [N]]]]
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
#include "support/bare_duckdb.h"
#include "support/cpu_load.h"
#include "support/temp_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vx;
using json::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kTable = "bench_sales";

store::GroupedMetricsQuery chart_query() {
  return {.dimensions = Json::parse(R"([{"column": "region", "alias": "region", "op": null}])"),
          .metrics = Json::parse(R"([{"column": "amount", "agg": "sum", "alias": "metric_value"}])"),
          .filters = Json::object(),
          .drill_filters = Json::array(),
          .order_by = Json::parse(R"([{"key": "region", "direction": "ASC"}])"),
          .limit = 120001};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long groups = argc > 2 ? std::atol(argv[2]) : 1000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int per_round = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
  try {
    bench::TempStore temp("vx-bench-paths");
    {
      auto conn = store::get_connection(false);
      conn->execute(std::string("CREATE OR REPLACE TABLE ") + kTable + " AS SELECT 'Bölge ' || lpad(CAST(hash(range) % " +
                    std::to_string(groups) + " AS VARCHAR), 4, '0') AS region, CAST((range % 997) * 0.25 AS DOUBLE) AS amount "
                    "FROM range(" + std::to_string(rows) + ")");
      store::_safe_close_connection(conn);
    }
    const store::GroupedMetricsQuery query = chart_query();
    store::SqlStatement statement;
    {
      auto conn = store::get_connection();
      const store::ColumnMetadata meta = store::_get_table_column_metadata(*conn, kTable);
      statement = store::_grouped_metrics_statement(store::normalize_table_reference(kTable), meta, query);
    }
    std::printf("statement: %s\n", statement.sql.c_str());
    const std::shared_ptr<sql::duckdb::Database> database = store::store_database();
    bench::BareDuckDb::Connection bare(database->handle(), store::store_threads()),
        bare_progress(database->handle(), store::store_threads(), true);
    sql::duckdb::Connection wrapper(*database);
    wrapper.execute("SET preserve_insertion_order=false");
    wrapper.execute("SET threads=" + std::to_string(store::store_threads()));

    struct Way {
      const char* name;
      std::function<std::size_t()> run;
    };
    const std::vector<Way> ways = {
        {"bare", [&] { return bare.run(statement.sql); }},
        {"bare+progress", [&] { return bare_progress.run(statement.sql); }},
        {"bare prepared", [&] { return bare.run_prepared(statement.sql); }},
        {"wrapper", [&] {
           auto result = wrapper.query(statement.sql, statement.params);
           auto buffers = result.fetch_all();
           return buffers.empty() ? std::size_t{0} : buffers[0].valid.size();
         }},
        {"store", [&] {
           auto conn = store::get_connection();
           auto result = conn->query(statement.sql, statement.params);
           return store::result_to_frame(result).num_rows();
         }},
        {"store read", [&] { return store::get_grouped_metrics_dataframe(kTable, query).num_rows(); }},
    };
    for (const Way& way : ways)
      if (way.run() != static_cast<std::size_t>(std::min(groups, rows)))
        std::printf("warning: %s answered another row count\n", way.name);

    bench::CpuLoad load;
    std::vector<std::vector<double>> ratios[2];
    ratios[0].resize(ways.size());
    ratios[1].resize(ways.size());
    for (int round = -1; round < rounds; ++round) {
      for (int loaded = 0; loaded < 2; ++loaded) {
        if (loaded) load.start();
        std::vector<std::vector<double>> times(ways.size());
        // Each pass starts at another way, so that no way always follows the same one.
        for (int i = 0; i < per_round; ++i)
          for (std::size_t k = 0; k < ways.size(); ++k) {
            const std::size_t w = (k + static_cast<std::size_t>(i)) % ways.size();
            const Clock::time_point a = Clock::now();
            ways[w].run();
            times[w].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
          }
        const double machine_load = bench::load_average();
        load.stop();
        if (round < 0) continue;
        const double base = median(times[0]);
        std::string line = "round " + std::to_string(round + 1) + (loaded ? ", loaded:" : ", quiet:");
        for (std::size_t w = 0; w < ways.size(); ++w) {
          const double m = median(times[w]);
          ratios[loaded][w].push_back(m / base);
          char part[96];
          std::snprintf(part, sizeof part, " %s %.2f ms (%.2f);", ways[w].name, m, m / base);
          line += part;
        }
        std::printf("%s load %.2f\n", line.c_str(), machine_load);
      }
    }
    for (int loaded = 0; loaded < 2; ++loaded) {
      std::string line = loaded ? "median ratio to bare, under load (" + std::to_string(load.workers()) + " cores spinning):"
                                : std::string("median ratio to bare, quiet:");
      for (std::size_t w = 1; w < ways.size(); ++w) {
        char part[64];
        std::snprintf(part, sizeof part, " %s %.2f;", ways[w].name, median(ratios[loaded][w]));
        line += part;
      }
      std::printf("%s %ld rows, %ld groups, DuckDB threads %d\n", line.c_str(), rows, groups, store::store_threads());
    }
    store::close_thread_connection();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chart_statement_paths: %s\n", e.what());
    return 1;
  }
  return 0;
}
