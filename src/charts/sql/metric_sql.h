// The store chart builder: one stored chart (its record with "metric_spec"), the store table of
// its dataset and a request's dashboard filters, drill-down filters and drill step become the
// aggregate store queries that answer it and one rendered chart.
//
// What callers rely on:
//   - nullopt with "_sql_skip_reason" and "_sql_skip_details" written into the record after a
//     recorded skip (one "[ChartSQL] SQL-first skipped: ..." line is printed); the two keys are
//     removed at the start of every call, so they always describe this call;
//   - nullopt without a reason where a path prints its own failure line (a gauge whose
//     aggregate fails) or simply draws nothing (no raw values for a distribution chart, a
//     renderer that draws nothing for a single total);
//   - InvalidChartSpecError for a radar chart with one measure and for a column the table lacks
//     (the wizard answers it as an invalid metric spec);
//   - the store's own error, raised again after the skip "grouped_metrics_exception", and every
//     other failure unchanged.
// What the chart draws follows the stored metric spec: the presentation keys its canonical form leaves
// out (orientation, opacity, bar gap, line dashes, axis-label compaction) reach the renderer; a
// bar with an x dimension and a breakout groups by both; a bar over a date column is grouped by
// its time grain in time order; a top-N chart reports the categories it left out
// (categories_shown/categories_total of the result), and every result names its x dimension.
// A call runs wholly on the caller's thread with that thread's store connection, keeps nothing
// between calls and changes nothing but the two skip keys of the record.
#pragma once

#include "charts/renderers/chart_result.h"
#include "platform/json/json.h"

#include <optional>
#include <stdexcept>
#include <string_view>

namespace vx::charts {

using Json = vx::json::Json;

// The request's side of a chart build; null stands for "not given".
struct MetricSqlRequest {
  Json filters;        // DashboardFilters mapping: column -> value, list or condition
  Json drill_filters;  // list of DrillFilter records ("col", "op", "val", "values")
  Json next_col;       // the drill-down step: the column to group by next ...
  Json next_op;        // ... and its operation ("year-month", "first_letter", ...)
  // The figure goes only to the chart answer's writer (chart_answer_text): the line and area
  // traces' hover copies of their x texts are left to it (ChartRenderResult::hover_copies_of_x).
  bool hover_copies_apart = false;
};

// A metric spec the builder refuses as invalid; the message is the reason.
class InvalidChartSpecError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// `chart_config`: a ChartConfig, UserChart or preview record (an object; anything else is
// vx::py::TypeError); read for "id", "title", "name", "metric_spec", "chart_type" and
// "x_column". The answer's "y_column" is "metric_value" on every path but the distribution
// charts, which keep the renderer's.
ChartResult _build_metric_sql_chart_result(Json& chart_config, std::optional<std::string_view> table_name,
                                           const MetricSqlRequest& request = {});

// After the builder drew nothing for want of numbers ("empty_sql_result", "all_null_metrics"):
// the measure column, when the store table keeps it as text (a file column of numbers written
// as text, say). Such a chart says that its column holds text rather than "no data".
std::optional<std::string> text_measure_column(const Json& chart_config, std::string_view table_name);

}  // namespace vx::charts
