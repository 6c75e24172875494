// A dashboard report's services kept in memory, for the report's tests: stores as JSON values,
// datasets as frames, a statistic store that records its queries, a chart builder that answers
// by the chart's "mode", and renderers that record what they were given (or print for real).
#pragma once

#include "delivery/pdf/dashboard_pdf.h"
#include "platform/frame/frame.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace vx::delivery::pdf::test_stage {

namespace fs = std::filesystem;

// The services of one report, kept in memory; the renderers record what they were given.
struct Stage {
  test_support::TempDir base{"vx-dashpdf"};
  Json profile = Json::object();
  Json dashboards = Json::array();
  Json subjects = Json::array({{{"id", "1"}, {"etl", Json::array({{{"id", "10"}, {"duckdb_table", "sales_t"}}})}}});
  std::map<std::string, Json> charts;
  std::map<std::string, frame::Frame> datasets;  // etl id -> rows
  std::vector<Json> aggregates;                  // the statistic queries asked
  std::vector<ChartBuildRequest> builds;
  std::vector<Json> filtered_reads;              // the filters of each read under the screen's filters
  std::vector<std::pair<int, int>> png_sizes;
  std::vector<Json> figures;                     // the figures drawn, in order
  std::vector<fs::path> temp_files_seen;
  document::Story story;
  document::DocumentOptions options;
  bool render_fails = false;
  std::function<Json(std::string_view)> translate;  // the report's texts in place of the two below
  std::optional<std::string> lang;                  // the report's language (none: the bundle names none)

  PdfExportDeps deps() {
    PdfExportDeps d;
    // Two English texts; every other key is one the language lacks (the key comes back).
    d.t = [](std::string_view key) -> Json {
      if (key == "dashboard.widget_prefix") return "Widget";
      if (key == "dashboard.page_label") return "Page";
      return std::string(key);
    };
    if (translate) d.t = translate;
    d.lang = lang;
    d.BASE_DIR = base.path;
    d.RESOURCE_DIR = base.path / "resources";
    d.load_company_profile = [this] { return profile; };
    d.load_dashboards = [this] { return dashboards; };
    d.load_subjects = [this] { return subjects; };
    d.duckdb_manager = PdfStoreService{[this](const std::string& table, const Json& op, const Json& column,
                                              const Json& filters, const Json&) -> Json {
      aggregates.push_back({{"table", table}, {"op", op}, {"column", column}, {"filters", filters}});
      if (op == "median") throw std::invalid_argument("Unsupported aggregation operation: median");
      return 1234.5;
    }};
    d._resolve_chart_config_for_dashboard = [this](const Json& ref) -> Json {
      auto it = ref.is_string() ? charts.find(ref.get<std::string>()) : charts.end();
      return it == charts.end() ? Json() : it->second;
    };
    d._resolve_etl_table_name_from_subject = [](const Json& subject, const Json& etl_id) -> std::optional<std::string> {
      for (const Json& e : subject["etl"])
        if (e["id"] == etl_id) return e["duckdb_table"].get<std::string>();
      return std::nullopt;
    };
    d._build_metric_sql_chart_result = [this](const Json& chart, const std::string&,
                                              const ChartBuildRequest& request) -> std::optional<Json> {
      builds.push_back(request);
      if (chart.value("mode", "") == "none") return std::nullopt;
      if (chart.value("mode", "") == "throw") throw std::runtime_error("no such column");
      // The level the chart draws at, as the chart record of the test names it; asked with its
      // forecast, the record's "forecast" member and, when valid, the three forecast traces.
      Json built{{"figure", {{"data", Json::array()}, {"layout", Json::object()}}},
                 {"x_dimension", chart.value("x_dimension", Json())}};
      if (request.forecast && chart.contains("forecast")) {
        built["forecast"] = chart["forecast"];
        if (chart["forecast"].value("valid", false))
          for (const char* name : {"_forecast_upper", "_forecast_lower", "Forecast"})
            built["figure"]["data"].push_back({{"type", "scatter"}, {"name", name}});
      }
      return built;
    };
    d._sanitize_runtime_hierarchy_request = [](const Json&, const Json& col, const Json& op) {
      return std::pair<Json, Json>(col, op);
    };
    d.fetch_etl_data_internal = [this](const Json& etl_id, const Json& columns, const Json& limit) -> FetchResult {
      if (!etl_id.is_string() || etl_id.get<std::string>().empty()) return {std::nullopt, "Missing etl_id"};
      auto it = datasets.find(etl_id.get<std::string>());
      if (it == datasets.end()) return {std::nullopt, "ETL not found"};
      frame::Frame df = it->second;
      if (columns.is_array()) {
        std::vector<std::string> names;
        for (const Json& c : columns)
          if (df.has_column(c.get<std::string>())) names.push_back(c.get<std::string>());
        if (!names.empty()) df = df.select(names);
      }
      if (limit.is_number_integer()) df = df.head(limit.get<std::int64_t>());
      return {df, std::nullopt};
    };
    d.fetch_etl_data_filtered = [this, plain = *d.fetch_etl_data_internal](const Json& etl_id, const Json& columns,
                                                                          const Json& limit, const Json& filters) {
      filtered_reads.push_back(filters);
      return plain(etl_id, columns, limit);
    };
    d.count_etl_rows_filtered = [](const Json&, const Json&) -> std::optional<std::int64_t> { return 1; };
    d.figure_to_png = [this](const Json& figure, int w, int h, double scale) {
      EXPECT_EQ(scale, 3.0);
      EXPECT_EQ(figure["layout"]["margin"]["b"], 70);
      png_sizes.emplace_back(w, h);
      figures.push_back(figure);
      return std::string("png ") + std::to_string(w) + "x" + std::to_string(h);
    };
    d.render_pdf = [this](const document::Story& s, const document::DocumentOptions& o) {
      story = s;
      options = o;
      for (const auto& entry : fs::directory_iterator(base.path / "static" / "temp")) temp_files_seen.push_back(entry.path());
      if (render_fails) throw std::runtime_error("printer on fire");
      return std::string("%PDF-1.4 fake");
    };
    return d;
  }

  void dashboard(Json layout, Json extra = Json::object()) {
    Json d = {{"id", "7"}, {"name", "Satış Özeti"}, {"layout", std::move(layout)}};
    d.update(extra);
    dashboards = Json::array({d});
  }

  DashboardPdfResult run(Json intro = nullptr, bool merge = false, const ReportView* view = nullptr) {
    const PdfExportDeps d = deps();
    return generate_dashboard_pdf_file("7", intro, merge, &d, view);
  }
};

}  // namespace vx::delivery::pdf::test_stage
