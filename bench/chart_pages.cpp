// The server-drawn chart list and forecasts, through the whole application in process:
//   - GET /charts of a subject with 12 charts over a 1,000,000-row dataset (every chart computed
//     from the store and drawn during the request), beside the 12 bare aggregations on a store
//     connection, the floor of the store work;
//   - the chart answer of a daily line chart (730 days) with a forecast, beside the same answer
//     without one;
//   - GET /chart/1, the page of one of those charts in a subject of 12 datasets (the chart drawn,
//     and every other dataset's columns looked up for the page's dataset switch), beside the
//     chart's bare aggregation.
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/sales_subject.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vx;
using json::Json;

constexpr const char* kTable = "etl_1_pagesbench";
constexpr long kRows = 1'000'000;

// Twelve charts: three families over four (dimension, measure, aggregation) questions, each with
// the aggregation written by hand for the store.
struct Question {
  const char* dimension;
  const char* column;
  const char* aggregation;
};
constexpr Question kQuestions[] = {
    {"region", "amount", "sum"}, {"category", "quantity", "sum"}, {"region", "amount", "avg"}, {"category", "amount", "max"}};
constexpr const char* kFamilies[] = {"bar", "pie", "treemap"};

std::string sql_of(const Question& q) {
  std::string agg = q.aggregation;
  for (char& c : agg) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::string("SELECT ") + q.dimension + ", " + agg + "(" + q.column + ") AS v FROM " + kTable + " GROUP BY " +
         q.dimension + " ORDER BY v DESC";
}

constexpr int kOtherDatasets = 11;

void seed() {
  bench::seed_sales_subject(kTable, kRows, "bench-sales");
  // Eleven more datasets of the subject, small copies of the orders under other names; the
  // chart page checks each of them for the chart's columns.
  Json datasets = Json::array({{{"id", "bench-sales"}, {"name", "Siparişler"}, {"duckdb_table", kTable}, {"row_count", kRows}}});
  {
    auto conn = store::get_connection(false);
    for (int i = 0; i < kOtherDatasets; ++i) {
      const std::string table = std::string(kTable) + "_m" + std::to_string(i);
      conn->execute("CREATE OR REPLACE TABLE " + table + " AS SELECT * FROM " + kTable + " LIMIT 1000");
      datasets.push_back({{"id", "bench-m" + std::to_string(i)}, {"name", "Ay " + std::to_string(i)}, {"duckdb_table", table},
                          {"row_count", 1000}});
    }
    store::_safe_close_connection(conn);
  }
  bench::put_config("subjects.json", Json{{"subjects", Json::array({{{"id", 1}, {"name", "Satış"}, {"enabled", true},
                                                                      {"etl", datasets}}})}});
  Json charts = Json::array();
  int id = 1;
  for (const char* family : kFamilies)
    for (const Question& q : kQuestions)
      charts.push_back({{"id", id++}, {"title", std::string(family) + " " + q.dimension}, {"subject_id", 1},
                        {"etl_id", "bench-sales"}, {"enabled", true},
                        {"metric_spec", {{"chart_family", family}, {"x_dimension", q.dimension},
                                         {"measures", Json::array({{{"column", q.column}, {"aggregation", q.aggregation}}})}}}});
  // The forecast chart: the daily sums of two years, outside the list page's subject order.
  charts.push_back({{"id", 99}, {"title", "Günlük ciro"}, {"subject_id", 1}, {"etl_id", "bench-sales"}, {"enabled", false},
                    {"metric_spec", Json::parse(R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time",
                                                     "time_grain": "day", "measures": [{"column": "amount", "aggregation": "sum"}]})")}});
  bench::put_config("charts_config.json", Json{{"charts", charts}});
}

bench::SignedInApp& app() {
  static bench::SignedInApp instance("vx-bench-pages", seed);
  return instance;
}

std::size_t get(const std::string& path, const char* accept) {
  web::Response r = app().handle(app().request("GET", path, accept));
  if (r.status != 200) throw std::runtime_error(path + " answered " + std::to_string(r.status));
  return r.body.size();
}

void charts_page(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = get("/charts?subject=Sat%C4%B1%C5%9F", "text/html");
  state.counters["page_kB"] = static_cast<double>(bytes) / 1e3;
}

void bare_queries(benchmark::State& state) {
  app();
  std::vector<std::string> sql;
  for (int f = 0; f < 3; ++f)
    for (const Question& q : kQuestions) sql.push_back(sql_of(q));
  for (auto _ : state) {
    auto conn = store::get_connection();
    for (const std::string& s : sql) {
      auto result = conn->query(s, {});
      auto buffers = result.fetch_all();
      benchmark::DoNotOptimize(buffers.data());
    }
  }
}

void chart_answer(benchmark::State& state) {
  const bool forecast = state.range(0) != 0;
  const std::string path = std::string("/api/get_chart_data/system_99") + (forecast ? "?forecast=1&forecast_horizon=30" : "");
  std::size_t bytes = 0;
  for (auto _ : state) bytes = get(path, "application/json");
  state.counters["answer_kB"] = static_cast<double>(bytes) / 1e3;
}

void chart_page(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = get("/chart/1", "text/html");
  state.counters["page_kB"] = static_cast<double>(bytes) / 1e3;
}

void bare_chart_query(benchmark::State& state) {
  app();
  const std::string sql = sql_of(kQuestions[0]);
  for (auto _ : state) {
    auto conn = store::get_connection();
    auto result = conn->query(sql, {});
    auto buffers = result.fetch_all();
    benchmark::DoNotOptimize(buffers.data());
  }
}

}  // namespace

BENCHMARK(chart_page)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(bare_chart_query)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(charts_page)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(bare_queries)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(chart_answer)->Arg(0)->Arg(1)->ArgName("forecast")->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
