// The rules by which SQL-first rendering reads a metric spec: the families it serves
// and how many measures each takes, the measures as plain records, the primary dimension, and
// measure records for charts with several measures.
#pragma once

#include "platform/json/json.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// "bar", "line", "area", "pie", "scatter", "funnel", "combo", "gauge", "heatmap",
// "distribution", "map_choropleth": a new set on every call.
std::set<std::string> get_supported_families();
// Exact, case-sensitive membership: the first seven of the above take several measures, the
// last four exactly one.
bool supports_multi_measure(std::string_view family);
bool requires_single_measure(std::string_view family);

// A measure object whose "column" (trimmed, "*" when unset) is "*" or one of the columns,
// compared exactly. False for anything that is not an object.
bool is_valid_measure(const Json& measure, const std::vector<std::string>& available_columns);

// One record per object in the metric spec's "measures" list: {"column" ("*"), "agg" (lower-cased,
// "sum"), "label" (the column, else "Measure<n>" with n the 1-based position), "role"
// ("value"), "axis" ("primary")}, texts trimmed; defaults stand for unset values. A metric spec that
// is not an object is vx::py::TypeError.
Json resolve_measure_columns(const Json& metric_spec);

// {"column", "alias", "op"}: the metric spec's "x_dimension" when it is a text, else its "time_dim"
// when that is a text, else (when that gives nothing) the chart's "x_column" text, trimmed;
// "op" is the lower-cased "time_grain", or null. Null when there is no dimension.
// `chart_family` is not read. A chart_config that is consulted and is not an object is
// vx::py::TypeError.
Json resolve_dimension(const Json& metric_spec, const Json& chart_config, std::string_view chart_family);

// One MeasureConfig per object of `measures`: {"column", "agg" (lower-cased; "count_distinct"
// and "distinct" become "nunique", "mean" becomes "avg"; `default_agg` the same way when
// unset), "label", "type" (the measure's "chart_type", lower-cased, "bar"), "axis"}.
// `measures` that is not a list is vx::py::TypeError.
Json build_measure_config_list(const Json& measures, std::string_view default_agg = "sum");

}  // namespace vx::charts
