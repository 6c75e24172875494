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
//   chart answer   the chart's whole answer but for HTTP and the configuration files: its
//                  build (the store read, the figure), the answer's payload and its JSON text;
// over a table whose GROUPS categories are hashed texts spread over the rows (md5 of the row
// number modulo GROUPS);
// each round once on the machine as it is and once under a load this process makes (half the
// cores spinning). Prints per round the medians of each way and their ratios to the bare one,
// then the median ratios, and the allocator the process runs on: the C library's, or jemalloc's
// when it is preloaded (LD_PRELOAD=libjemalloc.so.2, as the server is linked), so that the
// allocator's share is seen against the bare driver in the same process.
//
// Usage: bench_chart_statement_paths [ROWS [GROUPS [ROUNDS [N]]]]
#include "charts/serving/chart_json.h"
#include "charts/sql/metric_sql.h"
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
#include "platform/web/response.h"
#include "support/bare_duckdb.h"
#include "support/cpu_load.h"
#include "support/hashed_sales.h"
#include "support/median.h"
#include "support/temp_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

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

// The line chart of the sum of amount by region, every group a point.
Json chart_record() {
  return Json::parse(R"({"id": 1, "title": "Ciro / bölge", "subject_id": 1, "etl_id": "bench-sales",
    "chart_type": "line", "enabled": true, "x_column": "region",
    "metric_spec": {"chart_family": "line", "x_dimension": "region",
                    "measures": [{"column": "amount", "aggregation": "sum"}]}})");
}

// The allocator this process runs on: jemalloc answers its control entry when it is loaded.
const char* allocator_name() { return mallctl != nullptr ? "jemalloc" : "the C library's"; }

using vx::bench::median;

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long groups = argc > 2 ? std::atol(argv[2]) : 1000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int per_round = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
  try {
    bench::TempStore temp("vx-bench-paths");
    bench::make_hashed_sales(kTable, rows, groups);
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
        {"chart answer", [&] {
           Json chart = chart_record();
           charts::ChartResult result = charts::_build_metric_sql_chart_result(chart, kTable, {});
           if (!result) throw std::runtime_error("the chart's build drew nothing");
           const std::size_t points = result->dataframe.num_rows();
           const Json payload = charts::build_chart_json_payload(
               std::move(result->figure), "system_1", chart["etl_id"], result->x_column, result->y_column,
               &result->dataframe, false, "auto", 6, {}, result->thinned_traces);
           const std::string text = web::json_text(payload);
           return text.empty() ? std::size_t{0} : points;
         }},
    };
    for (const Way& way : ways)
      if (way.run() != static_cast<std::size_t>(std::min(groups, rows)))
        std::printf("warning: %s answered another row count\n", way.name);

    bench::CpuLoad load;
    std::vector<std::vector<double>> ratios[2], millis[2];
    for (int c = 0; c < 2; ++c) ratios[c].resize(ways.size()), millis[c].resize(ways.size());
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
          millis[loaded][w].push_back(m);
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
      std::printf("%s %ld rows, %ld groups, DuckDB threads %d, allocator %s\n", line.c_str(), rows, groups,
                  store::store_threads(), allocator_name());
      line = loaded ? "median ms, under load:" : "median ms, quiet:";
      for (std::size_t w = 0; w < ways.size(); ++w) {
        char part[64];
        std::snprintf(part, sizeof part, " %s %.2f;", ways[w].name, median(millis[loaded][w]));
        line += part;
      }
      std::printf("%s allocator %s\n", line.c_str(), allocator_name());
    }
    store::close_thread_connection();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chart_statement_paths: %s\n", e.what());
    return 1;
  }
  return 0;
}
