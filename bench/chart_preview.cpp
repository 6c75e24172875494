// The chart wizard's live preview over a 1-million-row dataset: one signed-in POST of
// /api/preview_chart through the real application (production, every hook, the session
// re-check, the subject rights, the store chart builder, the figure's JSON text inside the
// answer), beside the same chart built by the store chart builder alone (on the thread's kept
// connection, and on a new one each time as a request has) and beside the bare DuckDB query of
// the same question on a plain connection of the same store, in the same run.
#include "app/foundation/directories.h"
#include "app/foundation/instance_secrets.h"
#include "app/server/handler_registry.h"
#include "app/server/main_app.h"
#include "app/server/settings.h"
#include "app/telemetry/telemetry.h"
#include "charts/serving/chart_json.h"
#include "charts/sql/metric_sql.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "platform/os/files.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using vx::json::Json;

constexpr std::int64_t kRows = 1'000'000;
constexpr const char* kTable = "etl_1_bench000";

// 50 regions, 12 months of 2024 and an amount per row.
const Json kBarSpec = Json::parse(R"({"chart_family": "bar", "x_dimension": "region",
    "measures": [{"column": "amount", "aggregation": "sum", "label": "Ciro"}]})");
const Json kLineSpec = Json::parse(R"({"chart_family": "line", "x_dimension": "order_date", "time_grain": "month",
    "measures": [{"column": "amount", "aggregation": "sum", "label": "Ciro"}]})");

struct PreviewApp {
  fs::path base;
  std::unique_ptr<vx::web::App> app;
  std::string cookie;

  PreviewApp() {
    char pattern[] = "/tmp/vx-bench-preview-XXXXXX";
    base = ::mkdtemp(pattern);
    fs::create_directories(base / "config");
    vx::os::atomic_write_file(base / "config" / "company_profile.json",
                              R"({"name": "Yük Taşıma A.Ş.", "address": "", "email": "bilgi@example.com",)"
                              R"( "phone": "", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    ::setenv("VEXORANT_INITIAL_ADMIN_PASSWORD", "bench-password", 1);
    vx::foundation::StartupInputs in;
    in.vexorant_env = "production";
    in.vexorant_base_dir = base.string();
    in.vexorant_resource_dir = std::string(VX_SOURCE_DIR) + "/resources";
    in.executable = vx::os::executable_path().string();
    in.working_dir = fs::current_path().string();
    vx::foundation::init(in, [](const std::string&) {});
    vx::foundation::init_secrets();

    auto conn = vx::store::get_connection(false);
    conn->execute(std::string("CREATE OR REPLACE TABLE ") + kTable +
                  " AS SELECT 'region_' || CAST(range % 50 AS VARCHAR) AS region, "
                  "DATE '2024-01-01' + CAST(range % 366 AS INTEGER) AS order_date, "
                  "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(" + std::to_string(kRows) + ")");
    vx::store::_safe_close_connection(conn);
    vx::subjects::save_subjects(Json::array({{{"id", 1},
                                              {"name", "Satış"},
                                              {"etl", Json::array({{{"id", "bench-dataset-0001"},
                                                                    {"name", "Satışlar"},
                                                                    {"duckdb_table", kTable},
                                                                    {"row_count", kRows}}})}}}));

    vx::server::ServerSettings settings = vx::server::settings_from_process();
    app = vx::server::create_app(settings);
    vx::telemetry::init_telemetry();
    vx::server::HandlerRegistry handlers;
    vx::server::collect_main_handlers(handlers);
    vx::server::define_main(*app, handlers, settings);

    vx::web::TestClient client(*app);
    vx::web::TestRequestOptions form;
    form.form = vx::web::MultiDict{};
    form.form->add("user_code", "admin");
    form.form->add("password", "bench-password");
    if (client.post("/login", form).status() != 302) throw std::runtime_error("sign-in failed");
    cookie = "session=" + client.cookie("session").value_or("");
    // Files written within the last two seconds are read afresh at every load; the steady state
    // is what is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  ~PreviewApp() {
    vx::telemetry::stop_telemetry();
    vx::store::close_thread_connection();
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  vx::web::Response preview(const Json& spec) const {
    vx::web::Request request("POST", "/api/preview_chart");
    request.headers.add("Host", "127.0.0.1:5000");
    request.headers.add("User-Agent", "bench");
    request.headers.add("Accept", "*/*");
    request.headers.add("Content-Type", "application/json");
    request.headers.add("Cookie", cookie);
    request.body = Json{{"metric_spec", spec}, {"subject_id", 1}, {"period", "bench-dataset-0001"}}.dump();
    request.remote_addr = "127.0.0.1";
    return app->handle(std::move(request));
  }
};

PreviewApp& preview_app() {
  static PreviewApp p;
  return p;
}

void BM_PreviewRequest(benchmark::State& state, const Json* spec) {
  PreviewApp& p = preview_app();
  std::size_t bytes = 0;
  for (auto _ : state) {
    vx::web::Response response = p.preview(*spec);
    if (response.status != 200) {
      state.SkipWithError(("the preview answered " + std::to_string(response.status) + ": " + response.body).c_str());
      break;
    }
    bytes = response.body.size();
    benchmark::DoNotOptimize(response.body.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The chart alone: the store chart builder and the chart answer's payload, no request; with
// `fresh_connection` on a new store connection each time, as every request has one.
void BM_StoreChartBuilder(benchmark::State& state, const Json* spec, bool fresh_connection) {
  preview_app();
  for (auto _ : state) {
    Json config = {{"title", "Önizleme"}, {"chart_type", (*spec)["chart_family"]}, {"x_column", (*spec)["x_dimension"]},
                   {"metric_spec", *spec}};
    vx::charts::ChartResult r = vx::charts::_build_metric_sql_chart_result(config, kTable);
    if (!r) {
      state.SkipWithError("no chart");
      break;
    }
    Json payload = vx::charts::build_chart_json_payload(std::move(r->figure), "preview_metric", "bench-dataset-0001",
                                                        r->x_column, r->y_column, &r->dataframe);
    benchmark::DoNotOptimize(payload);
    // A request's teardown closes its thread's store connection; the next opens a new one.
    if (fresh_connection) vx::store::close_thread_connection();
  }
  vx::store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The same question written by hand on a plain connection.
void BM_BareDuckDB(benchmark::State& state, const char* sql) {
  preview_app();
  vx::sql::duckdb::Connection conn(*vx::store::store_database());
  for (auto _ : state) {
    auto result = conn.query(std::string(sql));
    auto buffers = result.fetch_all();
    benchmark::DoNotOptimize(buffers);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(BM_BareDuckDB, bar_by_region,
                  "SELECT region, SUM(amount) AS metric_value FROM etl_1_bench000 GROUP BY region "
                  "ORDER BY metric_value DESC LIMIT 15")
    ->Apply(Pairs);
BENCHMARK_CAPTURE(BM_StoreChartBuilder, bar_by_region, &kBarSpec, false)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_StoreChartBuilder, bar_by_region_fresh_connection, &kBarSpec, true)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_PreviewRequest, bar_by_region, &kBarSpec)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_BareDuckDB, line_by_month,
                  "SELECT strftime(m, '%Y-%m') AS month, metric_value FROM (SELECT date_trunc('month', order_date) AS m, "
                  "SUM(amount) AS metric_value FROM etl_1_bench000 GROUP BY m) ORDER BY m")
    ->Apply(Pairs);
BENCHMARK_CAPTURE(BM_StoreChartBuilder, line_by_month, &kLineSpec, false)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_StoreChartBuilder, line_by_month_fresh_connection, &kLineSpec, true)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_PreviewRequest, line_by_month, &kLineSpec)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
