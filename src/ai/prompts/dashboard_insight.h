// What the dashboard insights tell a language model about a chart: its rows reduced by chart
// type, a statistical summary, the compact chart context built from both, a rough token count,
// and the insight prompt over all chart contexts of a dashboard or page.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::ai::prompts {

using vx::json::Json;

// At most about `max_rows` representative rows of a chart's frame, chosen by the chart type
// (lower-cased): "bar" the largest values of the first numeric column (at most 20), "line"/"area"
// evenly spaced rows, "scatter" a seeded sample, "pie"/"funnel"/"treemap"/"sunburst" the 15
// largest groups and "Diğerleri", "histogram" the summary table, "heatmap" a thinned grid, any
// other type the head and the tail. A frame of at most `max_rows` rows comes back as it is.
frame::Frame reduce_chart_data(const frame::Frame& chart_data, const std::string& chart_type,
                               std::int64_t max_rows = 100);

// {"row_count", "column_count", "numeric_summary", "correlations", "top_values", "time_range"};
// {} for an empty frame.
Json get_chart_statistics(const frame::Frame& chart_data);

// The AiChartContext: {"row_count", "chart_type", "sample_data", "statistics"[, "sample_size"]}.
// A missing frame (nullptr) counts 0 rows.
Json prepare_chart_context_for_ai(const frame::Frame* chart_data, const std::string& chart_type,
                                  std::int64_t max_sample_size = 50);

// The length of the contexts' JSON text (non-ASCII kept, code points) divided by 3.
std::int64_t estimate_tokens(const Json& chart_contexts);

struct DashboardInsightArgs {
  Json chart_contexts = Json::array();
  std::string insight_type = "summary";
  Json max_length = 500;  // written by its text form
  bool include_stats = true;
  std::string lang = "tr";
};
// The insight prompt ("tr" Turkish, any other language English); the reporting date comes from
// the prompts' clock.
std::string get_dashboard_insight_prompt(const DashboardInsightArgs& args);

}  // namespace vx::ai::prompts
