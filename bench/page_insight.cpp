// The page insight over twelve charts of a million-row dataset, through the whole application
// (sign-in check, heavy slot, chart reads through the chart data view, masking, chart contexts,
// the prompt, one call to the fake language-model server, which answers at once), beside the
// statements those twelve chart builds send to the store, run on a plain connection of the same
// store instance.
#include <benchmark/benchmark.h>

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "support/chart_builds.h"
#include "support/fake_model_server.h"
#include "support/signed_in_app.h"

#include <cstdio>
#include <unistd.h>

namespace {

using namespace vx;
using json::Json;

// Sets both the size of the generated table and the row count handed to the subject configuration,
// so the two agree.
constexpr long kRows = 1000000;
constexpr int kCharts = 12;
constexpr const char* kTable = "bench_insight_sales";

// The columns named here must exist in the table that Setup creates. Keep exactly kCharts entries:
// a shorter list still compiles but leaves null pointers for Json::parse.
const char* const kSpecs[kCharts] = {
    R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})",
    R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time", "time_grain": "month", "measures": [{"column": "amount", "aggregation": "sum"}]})",
    R"({"chart_family": "area", "x_dimension": "order_date", "x_role": "time", "time_grain": "month", "measures": [{"column": "quantity", "aggregation": "sum"}]})",
    R"({"chart_family": "pie", "x_dimension": "category", "measures": [{"column": "amount", "aggregation": "sum"}]})",
    R"({"chart_family": "treemap", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})",
    R"({"chart_family": "sunburst", "x_dimension": "category", "measures": [{"column": "quantity", "aggregation": "sum"}]})",
    R"({"chart_family": "waterfall", "x_dimension": "category", "measures": [{"column": "amount", "aggregation": "sum"}]})",
    R"({"chart_family": "gauge", "measures": [{"column": "amount", "aggregation": "sum"}]})",
    R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "count"}]})",
    R"({"chart_family": "bar", "x_dimension": "category", "measures": [{"column": "amount", "aggregation": "avg"}]})",
    R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time", "time_grain": "month", "measures": [{"column": "quantity", "aggregation": "avg"}]})",
    R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "max"}]})",
};

// Member order matters: the callback given to the application uses the model server's port and
// fills the statements, so both are declared before the application and are destroyed after it.
struct Setup {
  test_support::FakeModelServer model;
  std::vector<std::string> statements;
  std::unique_ptr<bench::SignedInApp> app;
  std::string query = "/api/get_page_insight?chart_ids=";

  Setup() {
    model.set_default(test_support::FakeModelReply::text({"📊 **DASHBOARD ÖZETİ**"}));
    app = std::make_unique<bench::SignedInApp>("vx-bench-insight", [this] {
      const std::filesystem::path base = foundation::directories().BASE_DIR;
      // Each value depends on the row number alone, so every run gets the same data: 50 regions, 8
      // categories, and 730 days stored as text, from 2025-01-01 to 2026-12-31. Row 1000, for
      // example, gets 'Bölge 0', 'Kategori 0', amount (1000 % 997) * 0.25 = 0.75 and quantity 1 +
      // 1000 % 9 = 2.
      store::get_connection()->execute(
          std::string("CREATE OR REPLACE TABLE ") + kTable +
          " AS SELECT 'Bölge ' || CAST(range % 50 AS VARCHAR) AS region, 'Kategori ' || CAST(range % 8 AS VARCHAR) "
          "AS category, 'Müşteri ' || CAST(range % 5000 AS VARCHAR) AS customer_name, "
          "strftime(DATE '2025-01-01' + CAST(range % 730 AS INTEGER), '%Y-%m-%d') AS order_date, "
          "CAST((range % 997) * 0.25 AS DOUBLE) AS amount, CAST(1 + range % 9 AS BIGINT) AS quantity FROM range(" +
          std::to_string(kRows) + ")");
      bench::put_subject_configs(base, kTable, kRows);
      Json charts = Json::array();
      for (int i = 0; i < kCharts; ++i) {
        const Json spec = Json::parse(kSpecs[i]);
        Json chart{{"id", i + 1}, {"title", "Grafik " + std::to_string(i + 1)}, {"subject_id", 1},
                   {"etl_id", "bench-sales"}, {"chart_type", spec["chart_family"]}, {"enabled", true},
                   {"metric_spec", spec}};
        // Collects the baseline's SQL from the same chart record the application will read, which
        // keeps both sides on the same work. This must come before the move below, which gives the
        // record away.
        for (const std::string& s : bench::chart_build_statements(chart, kTable)) statements.push_back(s);
        charts.push_back(std::move(chart));
      }
      bench::put_config(base, "charts_config.json", Json{{"charts", charts}});
      // The default provider's name has to match the key under "local_providers"; the port is the
      // one the fake server reports, so it is not fixed here.
      bench::put_config(base, "ai_settings.json",
                        Json{{"default_provider", "lm"},
                             {"local_providers", {{"lm", {{"host", "127.0.0.1"}, {"port", model.port()}, {"model", "m"}}}}}});
    });
    // Builds "system_1,system_2,...,system_12"; the numbers must match the ids i + 1 given to the
    // charts above.
    for (int i = 0; i < kCharts; ++i) query += (i ? "," : "") + std::string("system_") + std::to_string(i + 1);
  }
};

Setup& setup() {
  // Built once and shared by both benchmarks. Each calls setup() before its loop, so making the
  // table is not timed.
  static Setup s;
  return s;
}

// The endpoints log their work on every call; the benchmark's output stays readable.
struct QuietStdout {
  // Descriptor 1 is duplicated before stdout is reopened, since that copy is the way back to the
  // real output. The flush sends text already buffered to the real output instead of /dev/null.
  QuietStdout() : saved(dup(1)) { std::fflush(stdout); std::freopen("/dev/null", "w", stdout); }
  // Flushing first drains the buffered log lines into /dev/null; after dup2 they would land in the
  // benchmark's output.
  ~QuietStdout() { std::fflush(stdout); dup2(saved, 1); close(saved); }
  int saved;
};

void BM_PageInsight_TwelveCharts(benchmark::State& state) {
  Setup& s = setup();
  // Created after setup() and destroyed on return, so output is silenced for this function's
  // requests and the results printed later are visible.
  QuietStdout quiet;
  for (auto _ : state) {
    const web::Response r = s.app->handle(s.app->request("GET", s.query, "application/json"));
    // Checking the chart count as well as the status catches an answer that covers fewer than
    // twelve charts. Parsing the body is part of the measured time.
    if (r.status != 200 || Json::parse(r.body)["chart_count"] != kCharts) state.SkipWithError("wrong answer");
  }
  store::close_thread_connection();
}

void BM_PageInsight_BareStoreQueries(benchmark::State& state) {
  Setup& s = setup();
  // Opened once outside the loop, so connecting is not timed.
  sql::duckdb::Connection conn(*store::store_database());
  for (auto _ : state) {
    for (const std::string& sql : s.statements) {
      auto result = conn.query(sql);
      // Fetching the whole result makes reading the rows part of the baseline, not just running
      // the statement. One iteration runs the statements of all twelve charts one after another.
      benchmark::DoNotOptimize(result.fetch_all());
    }
  }
  // A plain counter, not a rate: it shows how many statements one iteration runs.
  state.counters["statements"] = static_cast<double>(s.statements.size());
}

}  // namespace

// The baseline first and then the endpoint, in alternation, so that both see the same load.
void Pairs(benchmark::internal::Benchmark* b) {
  // Five repetitions of at least one second each; the report shows their aggregates, such as mean
  // and median, and not the single runs.
  b->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_PageInsight_BareStoreQueries)->Apply(Pairs);
BENCHMARK(BM_PageInsight_TwelveCharts)->Apply(Pairs);

BENCHMARK_MAIN();
