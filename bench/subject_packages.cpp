// Subject packages at size: a subject of 5 queries, 5 datasets with semantic models, 200 system
// charts and 50 dashboards of 8 widgets each. The export builds the package and writes its file
// text; the import installs it as a new subject (every store file locked, prepared, written and
// kept for putting back). Beside each, the plain library doing the bare part of the same work in
// the same run: reading and parsing the same JSON documents with nlohmann and writing the package
// text (export), parsing the package text and writing the same documents through atomic file
// replaces (import).
#include "admin/erp_apps/package_build.h"
#include "admin/erp_apps/package_install.h"
#include "app/foundation/directories.h"
#include "data/semantic/bundle_store.h"
#include "data/subjects/subject_store.h"
#include "platform/os/files.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using vx::json::Json;

constexpr int kCharts = 200;
constexpr int kDashboards = 50;
constexpr int kDatasets = 5;

fs::path config_dir() { return vx::foundation::directories().CONFIG_DIR; }

void write(const char* name, const Json& value) { vx::os::atomic_write_file(config_dir() / name, value.dump(2)); }

// The source subject, written once; the files as they were, for putting them back after imports.
struct Installation {
  vx::test_support::TempDir base{"vx-bench-packages"};
  std::map<std::string, std::string> files;
  std::string package_text;
  Json package;

  Installation() {
    fs::create_directories(base.path / "config");
    vx::foundation::StartupInputs in;
    in.vexorant_env = "development";
    in.vexorant_base_dir = base.str();
    in.vexorant_resource_dir = std::string(VX_SOURCE_DIR) + "/resources";
    in.executable = vx::os::executable_path().string();
    in.working_dir = fs::current_path().string();
    vx::foundation::init(in, [](const std::string&) {});

    Json queries = Json::array(), etls = Json::array();
    for (int i = 0; i < kDatasets; ++i) {
      const std::string n = std::to_string(i);
      queries.push_back(Json{{"id", "q" + n}, {"name", "Sorgu " + n}, {"sql", "SELECT region, amount FROM sales_" + n},
                             {"diagram_data", {{"connectionId", nullptr}, {"nodes", Json::array()}}}});
      etls.push_back(Json{{"id", "e" + n}, {"name", "Veri seti " + n}, {"source_query_id", "q" + n},
                          {"steps", Json::parse(R"([{"type": "filter", "params": {"col": "amount", "op": ">", "val": "0"}},
                                                    {"type": "sort", "params": {"col": "amount"}}])")},
                          {"duckdb_table", "etl_1_e" + n}, {"row_count", 1000}});
      vx::charts::save_semantic_model_bundle("e" + n, Json::parse(R"({"profiles": [{"profile_id": "ana", "name": "Ana",
          "dimensions": [{"name": "region", "column": "region"}], "measures": [{"name": "amount", "column": "amount", "aggregation": "sum"}]}]})"));
    }
    write("subjects.json", Json{{"subjects", Json::array({Json{{"id", 1}, {"name", "Satış"}, {"queries", queries}, {"etl", etls}}})}});
    Json charts = Json::array();
    for (int i = 1; i <= kCharts; ++i)
      charts.push_back(Json{{"id", i}, {"title", "Grafik " + std::to_string(i)}, {"chart_type", "bar"}, {"subject_id", 1},
                            {"etl_id", "e" + std::to_string(i % kDatasets)},
                            {"metric_spec", {{"chart_family", "bar"}, {"x_dimension", "region"}, {"measures", Json::array({Json{{"column", "amount"}}})}}}});
    write("charts_config.json", Json{{"charts", charts}});
    Json dashboards = Json::array();
    for (int d = 0; d < kDashboards; ++d) {
      Json layout = Json::array();
      for (int w = 0; w < 8; ++w)
        layout.push_back(Json{{"id", "w" + std::to_string(w)}, {"x", (w % 2) * 6}, {"y", (w / 2) * 4}, {"w", 6}, {"h", 4},
                              {"data-widget-type", "Chart"}, {"data-chart-id", "system_" + std::to_string(1 + (d * 8 + w) % kCharts)},
                              {"data-etl-id", "e" + std::to_string(w % kDatasets)}});
      dashboards.push_back(Json{{"id", "d" + std::to_string(d)}, {"name", "Pano " + std::to_string(d)}, {"subject_id", 1}, {"layout", layout}});
    }
    write("dashboards.json", dashboards);
    write("db_config.json", Json::parse(R"({"sqlite": {"connections": [{"id": "c1", "name": "Yerel", "database": "/nonexistent.db"}]}})"));
    package = vx::erp_apps::build_subject_package(1, Json{{"app_id", "satis"}});
    package_text = vx::erp_apps::subject_package_text(package);
    for (const auto& entry : fs::recursive_directory_iterator(config_dir()))
      if (entry.is_regular_file()) files[entry.path().string()] = vx::os::read_file(entry.path());
  }

  // The configuration directory as it was before any import.
  void put_back() {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(config_dir()))
      if (entry.is_regular_file() && !files.count(entry.path().string())) fs::remove(entry.path(), ec);
    for (const auto& [path, bytes] : files) vx::os::atomic_write_file(path, bytes);
  }
};

Installation& installation() {
  static Installation i;
  return i;
}

void BM_ExportSubject(benchmark::State& state) {
  installation();
  for (auto _ : state) {
    const Json package = vx::erp_apps::build_subject_package(1, Json{{"app_id", "satis"}});
    benchmark::DoNotOptimize(vx::erp_apps::subject_package_text(package));
  }
  state.counters["package_bytes"] = static_cast<double>(installation().package_text.size());
}
BENCHMARK(BM_ExportSubject)->Unit(benchmark::kMillisecond);

// The bare part of an export: the same documents read and parsed, the package text written.
void BM_PlainReadDocumentsWritePackage(benchmark::State& state) {
  Installation& inst = installation();
  for (auto _ : state) {
    for (const char* name : {"subjects.json", "charts_config.json", "dashboards.json", "db_config.json"}) {
      const fs::path path = config_dir() / name;
      if (fs::exists(path)) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(vx::os::read_file(path)));
    }
    for (int i = 0; i < kDatasets; ++i)
      benchmark::DoNotOptimize(nlohmann::ordered_json::parse(vx::os::read_file(config_dir() / "semantic_models" / ("e" + std::to_string(i) + ".json"))));
    benchmark::DoNotOptimize(inst.package.dump(2));
  }
}
BENCHMARK(BM_PlainReadDocumentsWritePackage)->Unit(benchmark::kMillisecond);

void BM_ImportSubject(benchmark::State& state) {
  Installation& inst = installation();
  for (auto _ : state) {
    state.PauseTiming();
    inst.put_back();
    state.ResumeTiming();
    const Json package = vx::json::loads(inst.package_text);
    benchmark::DoNotOptimize(vx::erp_apps::import_subject_package(package, Json{{"main_db", "c1"}}, 1));
  }
  inst.put_back();
}
BENCHMARK(BM_ImportSubject)->Unit(benchmark::kMillisecond);

// The bare part of an import: the package text parsed, the same stores read, and documents of the
// installed size written through atomic replaces.
void BM_PlainParsePackageWriteDocuments(benchmark::State& state) {
  Installation& inst = installation();
  for (auto _ : state) {
    state.PauseTiming();
    inst.put_back();
    state.ResumeTiming();
    const nlohmann::ordered_json package = nlohmann::ordered_json::parse(inst.package_text);
    nlohmann::ordered_json subjects = nlohmann::ordered_json::parse(vx::os::read_file(config_dir() / "subjects.json"));
    nlohmann::ordered_json charts = nlohmann::ordered_json::parse(vx::os::read_file(config_dir() / "charts_config.json"));
    nlohmann::ordered_json dashboards = nlohmann::ordered_json::parse(vx::os::read_file(config_dir() / "dashboards.json"));
    subjects["subjects"].push_back({{"queries", package["queries"]}, {"etl", package["etls"]}});
    for (const auto& c : package["charts"]) charts["charts"].push_back(c);
    for (const auto& d : package["dashboards"]) dashboards.push_back(d);
    vx::os::atomic_write_file(config_dir() / "subjects.json", subjects.dump(2));
    int i = 0;
    for (const auto& m : package["semantic_models"])
      vx::os::atomic_write_file(config_dir() / "semantic_models" / ("bare" + std::to_string(i++) + ".json"), m["bundle"].dump(2));
    vx::os::atomic_write_file(config_dir() / "charts_config.json", charts.dump(2));
    vx::os::atomic_write_file(config_dir() / "dashboards.json", dashboards.dump(2));
    vx::os::atomic_write_file(config_dir() / "erp_apps.json", nlohmann::ordered_json{{"installed_apps", nlohmann::ordered_json::array()}}.dump(2));
  }
  inst.put_back();
}
BENCHMARK(BM_PlainParsePackageWriteDocuments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
