// The dashboard wizard's preview of one dataset of a million rows (the rows read from the store,
// identifier detection, masking, statistics, the 8-row sample and the summary) beside DuckDB
// doing that work on the same table in the same store: the whole table masked (pseudonyms by
// dense_rank, e-mails and phone numbers by regexp_replace), SUMMARIZE and eight rows. Then the
// wizard's own work between the model calls, the ranking, architect prompt and layout repair
// over 24 candidates and a 16-widget layout, which has no library counterpart and is shown for
// its size next to the above.
#include "ai/prompts/dashboard_wizard.h"
#include "ai/wizard/layout_repair.h"
#include "ai/wizard/preview.h"
#include "app/foundation/directories.h"
#include "dashboards/services/recommendation.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "support/fixture_files.h"
#include "support/printed_lines.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using vx::json::Json;

constexpr std::int64_t kRows = 1'000'000;

const char* kTableSql =
    "CREATE OR REPLACE TABLE wz_bench AS SELECT 'Customer ' || ((i * 7919) % 50000)::VARCHAR AS customer_name, "
    "CASE WHEN i % 10 = 0 THEN 'mail c' || (i % 1000)::VARCHAR || '@example.com please' "
    "WHEN i % 10 = 1 THEN 'call 0500 111 ' || lpad((i % 10000)::VARCHAR, 4, '0') "
    "ELSE 'order ' || (i % 997)::VARCHAR || ' shipped' END AS notes, "
    "'R' || (i % 5)::VARCHAR AS region, (((i * 2654435761) % 1000003) / 100.0)::DOUBLE AS amount, "
    "(i % 100)::BIGINT AS qty FROM range(1000000) t(i)";

struct Installation {
  vx::test_support::TempDir base{"vx-bench-wizard"};
  vx::test_support::PrintedLines printed;
  Json subject;
  Json etl;
  Installation() {
    vx::foundation::StartupInputs in;
    in.vexorant_env = "development";
    in.vexorant_base_dir = base.str();
    in.vexorant_resource_dir = std::string(VX_SOURCE_DIR) + "/resources";
    in.executable = "/nonexistent/vx/vexorant";
    in.working_dir = "/";
    vx::foundation::init(in, printed.sink());
    auto conn = vx::store::get_connection(false);
    conn->execute(kTableSql);
    vx::store::_safe_close_connection(conn);
    etl = Json{{"id", "e-bench"}, {"name", "Orders"}, {"duckdb_table", "wz_bench"}};
    subject = Json{{"id", 1}, {"name", "Sales"}, {"etl", Json::array({etl})}};
    vx::test_support::write_json_file(vx::foundation::directories().CONFIG_DIR + "/subjects.json",
                                      Json{{"subjects", Json::array({subject})}});
    // The first preview stores the statistics profile; the timed ones find it stored.
    vx::ai::wizard::_build_single_ai_dataset_preview(subject, etl, "e-bench", true, Json::array());
  }
};

Installation& installation() {
  static Installation i;
  return i;
}

void BM_WizardPreviewOneDataset(benchmark::State& state) {
  Installation& inst = installation();
  for (auto _ : state) {
    auto preview = vx::ai::wizard::_build_single_ai_dataset_preview(inst.subject, inst.etl, "e-bench", true, Json::array());
    if (!preview || (*preview)["total_rows"] != kRows) state.SkipWithError("no preview");
    benchmark::DoNotOptimize(preview);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WizardPreviewOneDataset)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewWorkInDuckDb(benchmark::State& state) {
  installation();
  const std::string mask =
      R"(SELECT sum(length(p)), sum(length(n)), sum(length(r)) FROM (
           SELECT 'IDCOL1_' || lpad(dense_rank() OVER (ORDER BY customer_name)::VARCHAR, 4, '0') AS p,
                  regexp_replace(regexp_replace(notes, '[\w\.-]+@[\w\.-]+\.\w+', '[email_masked]', 'g'),
                                 '\+?\d[\d\-\s\(\)]{7,}\d', '[phone_masked]', 'g') AS n,
                  regexp_replace(regexp_replace(region, '[\w\.-]+@[\w\.-]+\.\w+', '[email_masked]', 'g'),
                                 '\+?\d[\d\-\s\(\)]{7,}\d', '[phone_masked]', 'g') AS r
           FROM wz_bench))";
  for (auto _ : state) {
    auto conn = vx::store::get_connection();
    benchmark::DoNotOptimize(conn->query(mask).fetch_all());
    benchmark::DoNotOptimize(conn->query("SUMMARIZE wz_bench").fetch_all());
    benchmark::DoNotOptimize(conn->query("SELECT * FROM wz_bench LIMIT 8").fetch_all());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PreviewWorkInDuckDb)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4 datasets of 12 columns, 6 candidates each, and a model layout of 16 widgets of every kind.
void BM_WizardArchitectAndRepair(benchmark::State& state) {
  installation();
  Json metadata = Json::array();
  Json candidates = Json::array();
  Json profiles = Json::object();
  for (int d = 0; d < 4; ++d) {
    Json columns = Json::array();
    for (int c = 0; c < 12; ++c) columns.push_back((c % 3 == 0 ? "order_date_" : c % 3 == 1 ? "region_" : "amount_") + std::to_string(c));
    metadata.push_back(Json{{"id", "d" + std::to_string(d)}, {"name", "Set " + std::to_string(d)}, {"columns", columns},
                            {"sample", Json{{"amount_2", 3.5}}}});
    profiles["d" + std::to_string(d)] = vx::dashboards::profile_from_columns(columns);
    for (int i = 0; i < 6; ++i)
      candidates.push_back(Json{{"id", "gen_" + std::to_string(d) + "_" + std::to_string(i)}, {"title", "Chart " + std::to_string(i)},
                                {"etl_id", "d" + std::to_string(d)}, {"chart_type", i % 2 ? "line" : "bar"}});
  }
  Json layout = Json::array();
  const char* kinds[] = {"Statistic", "Chart", "Grid", "Pivot"};
  for (int w = 0; w < 16; ++w)
    layout.push_back(Json{{"id", "w" + std::to_string(w)}, {"x", (w % 2) * 6}, {"y", w * 4}, {"w", 6}, {"h", 4},
                          {"data-widget-type", kinds[w % 4]}, {"data-etl-id", "d" + std::to_string(w % 4)},
                          {"data-chart-id", "system_" + std::to_string(w)}, {"data-stat-column", "nope"},
                          {"data-chart-is-hierarchy", "true"}, {"data-pivot-rows", "region_1, amount_2"}});
  for (auto _ : state) {
    const Json ranked = vx::dashboards::rank_chart_candidates(candidates, profiles);
    benchmark::DoNotOptimize(vx::ai::prompts::get_dashboard_wizard_prompt(metadata, ranked, "optimal", "", "en"));
    Json working = layout;
    auto repaired = vx::ai::wizard::repair_layout(working, metadata, Json::array(), "optimal", Json::array(), "t");
    benchmark::DoNotOptimize(vx::ai::wizard::default_interaction_matrix(working));
    benchmark::DoNotOptimize(repaired.max_y);
  }
}
BENCHMARK(BM_WizardArchitectAndRepair)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
