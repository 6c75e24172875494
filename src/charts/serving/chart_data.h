// The chart data endpoint: the figure JSON of one system or user chart for the browser, drawn
// from the store under the dashboard's filters and drill-down step, capped, with the forecast
// member; one "[ChartPerfBreakdown]" timing line per answer that looked the chart up, made and
// written after the answer went out (chart_log.h) with the endpoint's other lines, in order.
//
// Answers: 200 the ChartJsonPayload, with "interaction" {"column", "op", "label"} when the chart
// is grouped by a store column: the column and grain a click on it names to the other charts
// (a cross-filter value "OP:<op>|<label>" selects the clicked bucket) and the column's display
// name; 400 {"error": charts.invalid_chart_id} for a reference without
// "_" or a whole-number id; 404 charts.chart_not_found (also for a chart the user may not see)
// and charts.subject_not_found; 404/400/500 with errors.etl_table_not_found,
// errors.metric_spec_missing, errors.chart_render_failed and errors.chart_render_error. Every
// text in the session's language.
#pragma once

#include "platform/json/json.h"
#include "platform/web/multidict.h"
#include "platform/web/response.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::charts {

using Json = vx::json::Json;

// The request's query as the endpoint reads it (first value of each parameter).
struct ChartDataQuery {
  Json filters = Json::object();       // current_filters decoded and normalised; {} when unreadable
  Json drill_filters = Json::array();  // drill_filters as parsed; [] when unreadable
  Json next_col;                       // null when absent
  Json next_op;
  // The widget's drill hierarchy ("levels", a list of at most 10 {"column", "operation"}); [] when
  // absent or unreadable. With it the answer names the level a click goes down to ("drill_next").
  Json levels = Json::array();
  bool forecast_enabled = false;  // forecast "1", "true", "yes" or "on" (trimmed, any case)
  std::string forecast_model = "auto";
  std::int64_t forecast_horizon = 6;  // a whole number, else 6
};
ChartDataQuery read_chart_data_query(const web::MultiDict& args);

// The level a click on `chart_config`, drawn by `x_dimension` ({"column", "op"}), goes down to
// along `levels`: {"column", "operation"} when the hierarchy has a deeper level and the chart
// may be drilled to it (the runtime step check), else null. Below a year of the same column a
// "month" ("quarter") level is named "year-month" ("year-quarter"), so its periods carry their year.
Json drill_next_of(const Json& chart_config, const Json& levels, const Json& x_dimension);

// The chart's subject: the first stored subject whose id has the text form of the chart's
// `subject_id`, else the health-check fixture (its table made sure of) when that is the id.
std::optional<Json> subject_of(const Json& chart);

// The answer for the reference `chart_id` of the signed-in user (the route guard has refused
// everybody else).
web::Response get_chart_data_api(std::string_view chart_id, const web::MultiDict& args);

}  // namespace vx::charts
