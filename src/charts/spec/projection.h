// One measure of a metric spec in the flat single-measure form that the chart
// builders turn into store queries and chart code.
//
// LegacyChartSpec keys, in order: "title", "description", "edit_mode", "chart_family",
// "time_dim", "series_dim", "metric_col", "agg", "top_n" (15 when the measure has none),
// "sort_direction", "filters" (base filters, then the measure's own), "style", "presentation";
// then "x_metric", "x_aggregation", "label_dimension" (scatter only, when not empty);
// "_compiler_hints" {"time_grain", "split_expected"} when a grain is set; "target_value" and
// "max_value" when the measure holds them.
#pragma once

#include "platform/json/json.h"

#include <cstdint>

namespace vx::charts {

using Json = vx::json::Json;
using LegacyChartSpec = Json;

// Normalises `spec` and projects the measure at `measure_index` (clamped to the list). The empty
// record when `spec` is not a record or has no usable measure. Shares nothing with `spec`.
LegacyChartSpec project_measure_to_legacy(const Json& spec, std::int64_t measure_index = 0);

// The same for a record that normalize_metric_spec has just returned, so that a caller
// projecting several measures normalises once:
// project_measure_to_legacy(s, i) == project_normalized_measure_to_legacy(normalize_metric_spec(s), i).
LegacyChartSpec project_normalized_measure_to_legacy(const Json& normalized, std::int64_t measure_index = 0);

}  // namespace vx::charts
