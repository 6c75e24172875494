// The dashboard report end to end: a dashboard of 12 bar charts (four rows of three) over a
// 1-million-row store table, each chart's aggregate computed by the store chart builder, drawn by
// plotly.js in the managed Chromium and printed into an A4 landscape PDF, beside its baseline in
// the same run: the 12 bare DuckDB queries of the same questions plus 12 bare PNG exports of
// figures of the same size in the same browser. Then four reports at once (request and scheduler
// threads sharing the one browser) beside one.
//
// Run: build/bench/bench_dashboard_pdf  (needs Debian's chromium)
#include <benchmark/benchmark.h>

#include "charts/manage/runtime_hierarchy.h"
#include "charts/serving/etl_table.h"
#include "charts/sql/metric_sql.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/store/store_query.h"
#include "delivery/pdf/dashboard_pdf.h"
#include "platform/browser/browser.h"
#include "platform/document/document.h"
#include "support/report_tools.h"
#include "support/temp_dir.h"
#include "support/temp_store.h"

#include <chrono>
#include <thread>

namespace {

using namespace vx;
using json::Json;
constexpr std::int64_t kRows = 1'000'000;
const char* kDimensions[] = {"region", "segment", "city"};

browser::Browser& chromium() { return test_support::test_chromium(); }

bench::TablesBySize& tables() {
  static bench::TablesBySize t("vx-bench-dashpdf", "bench_dashpdf_", [](std::int64_t rows) {
    return std::string("SELECT 'region_' || CAST(range % 12 AS VARCHAR) AS region, "
                       "'segment_' || CAST(range % 7 AS VARCHAR) AS segment, "
                       "'city_' || CAST(range % 25 AS VARCHAR) AS city, "
                       "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(" + std::to_string(rows) + ")");
  });
  return t;
}

// Chart i groups by one of three columns and sums or counts.
Json chart(int i) {
  const bool sum = i % 2 == 0;
  return Json{{"id", i + 1}, {"title", "Chart " + std::to_string(i + 1)}, {"subject_id", 1}, {"etl_id", "e1"},
              {"metric_spec",
               {{"chart_family", "bar"},
                {"x_dimension", kDimensions[i % 3]},
                {"measures", Json::array({{{"column", sum ? "amount" : "*"}, {"aggregation", sum ? "sum" : "count"}}})}}}};
}

struct Setup {
  test_support::TempDir base{"vx-bench-dashpdf-base"};
  Json subjects, dashboards;
  std::map<std::string, Json> charts;
  delivery::pdf::PdfExportDeps deps;
  // Time spent in the two renderers (single-threaded runs only).
  double png_seconds = 0, print_seconds = 0;

  Setup() {
    const std::string table = tables().ensure(kRows);
    subjects = Json::array({{{"id", 1}, {"etl", Json::array({{{"id", "e1"}, {"duckdb_table", table}}})}}});
    Json layout = Json::array();
    for (int i = 0; i < 12; ++i) {
      charts["system_" + std::to_string(i + 1)] = chart(i);
      layout.push_back({{"id", "w" + std::to_string(i)}, {"data-widget-type", "Chart"},
                        {"data-chart-id", "system_" + std::to_string(i + 1)}, {"x", (i % 3) * 4}, {"y", i / 3},
                        {"w", 4}, {"h", 4}, {"data-pdf-keep-with-next-row", i / 3 % 2 == 0 ? "true" : "false"}});
    }
    dashboards = Json::array({{{"id", "1"}, {"name", "Bench dashboard"}, {"layout", layout}}});
    deps.BASE_DIR = base.path;
    deps.RESOURCE_DIR = std::filesystem::path(VX_SOURCE_DIR) / "resources";
    deps.t = [](std::string_view key) -> Json { return std::string(key); };
    deps.load_company_profile = [] { return Json::object(); };
    deps.load_dashboards = [this] { return dashboards; };
    deps.load_subjects = [this] { return subjects; };
    deps.duckdb_manager = delivery::pdf::PdfStoreService{
        [](const std::string& t, const Json& op, const Json& col, const Json& f, const Json& d) {
          return store::get_aggregated_value(t, store::AggregateQuery{op, col, f, d});
        }};
    deps._resolve_chart_config_for_dashboard = [this](const Json& ref) -> Json {
      auto it = charts.find(ref.get<std::string>());
      return it == charts.end() ? Json() : it->second;
    };
    deps._resolve_etl_table_name_from_subject = [](const Json& s, const Json& e) {
      return charts::_resolve_etl_table_name_from_subject(s, e);
    };
    deps._build_metric_sql_chart_result = [](const Json& c, const std::string& t,
                                             const delivery::pdf::ChartBuildRequest& r) -> std::optional<Json> {
      Json record = c;
      auto result = charts::_build_metric_sql_chart_result(record, t, {r.filters, r.drill_filters, r.next_col, r.next_op});
      if (!result) return std::nullopt;
      return Json{{"figure", result->figure.to_dict()}};
    };
    deps._sanitize_runtime_hierarchy_request = [](const Json& c, const Json& col, const Json& op) {
      const auto step = charts::_sanitize_runtime_hierarchy_request(c, col, op);
      return std::pair<Json, Json>(step.next_col ? Json(*step.next_col) : Json(), step.next_op ? Json(*step.next_op) : Json());
    };
    deps.figure_to_png = [this](const Json& f, int w, int h, double s) {
      const auto start = std::chrono::steady_clock::now();
      std::string png = chromium().figure_to_png(f, {.width = w, .height = h, .scale = s});
      png_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return png;
    };
    deps.render_pdf = [this](const document::Story& story, const document::DocumentOptions& o) {
      const auto start = std::chrono::steady_clock::now();
      std::string pdf = document::render_pdf(chromium(), story, o);
      print_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return pdf;
    };
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

std::size_t one_report() {
  const auto r = delivery::pdf::generate_dashboard_pdf_file("1", nullptr, false, &setup().deps);
  if (!r.pdf) throw std::runtime_error(r.error.value_or("no PDF"));
  return r.pdf->size();
}

void BM_DashboardPdf_12Charts(benchmark::State& state) {
  one_report();  // warm: the browser started, the table's pages read
  std::size_t bytes = 0;
  setup().png_seconds = setup().print_seconds = 0;
  for (auto _ : state) bytes = one_report();
  store::close_thread_connection();
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  // Per report: the 12 PNG exports and the print of the document.
  state.counters["png_ms"] = setup().png_seconds * 1000 / static_cast<double>(state.iterations());
  state.counters["print_ms"] = setup().print_seconds * 1000 / static_cast<double>(state.iterations());
}

// Baseline: the 12 questions as bare DuckDB queries, and 12 PNG exports of a bar figure of the
// same picture size (320 x 400 at scale 3) in the same browser.
void BM_Baseline_12Queries_12PngExports(benchmark::State& state) {
  const std::string table = tables().ensure(kRows);
  setup();
  sql::duckdb::Connection conn(*store::store_database());
  Json figure = {{"data", Json::array({{{"type", "bar"}, {"x", Json::array()}, {"y", Json::array()}}})},
                 {"layout", {{"margin", {{"l", 50}, {"r", 30}, {"t", 40}, {"b", 70}}}}}};
  for (int i = 0; i < 12; ++i) {
    figure["data"][0]["x"].push_back("region_" + std::to_string(i));
    figure["data"][0]["y"].push_back(1000 + i);
  }
  chromium().figure_to_png(figure, {.width = 320, .height = 400, .scale = 3});
  for (auto _ : state) {
    for (int i = 0; i < 12; ++i) {
      const std::string dim = kDimensions[i % 3];
      const std::string measure = i % 2 == 0 ? "SUM(amount)" : "COUNT(*)";
      auto result = conn.query("SELECT " + dim + ", " + measure + " AS metric_value FROM " + table + " GROUP BY " + dim +
                               " ORDER BY metric_value DESC");
      benchmark::DoNotOptimize(result.fetch_all());
      benchmark::DoNotOptimize(chromium().figure_to_png(figure, {.width = 320, .height = 400, .scale = 3}).size());
    }
  }
}

// Four reports started together on four threads.
void BM_DashboardPdf_FourAtOnce(benchmark::State& state) {
  one_report();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([] {
        one_report();
        store::close_thread_connection();
      });
    for (auto& t : threads) t.join();
  }
  store::close_thread_connection();
}

void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Baseline_12Queries_12PngExports)->Apply(Pairs);
BENCHMARK(BM_DashboardPdf_12Charts)->Apply(Pairs);
BENCHMARK(BM_DashboardPdf_FourAtOnce)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
