// Measures of a metric spec: one loose measure record to a MeasureSpec, and the one
// measure of the older single-measure form.
//
// MeasureSpec keys, in order: "id", "label", "column" ("*" counts rows), "aggregation" (one of
// VALID_AGGREGATIONS, "count" over "*"), "filters", "role", "axis" ("primary"/"secondary"),
// "chart_type", "top_n" (integer or null), "sort_direction" ("asc"/"desc"), then "color",
// "target_value" and "max_value" only when given.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <optional>

namespace vx::charts {

using Json = vx::json::Json;
using MeasureSpec = Json;

// nullopt when `measure_raw` is not a record. `default_index` names the defaults: "measure_<n>"
// and "Measure <n>" with n = default_index + 1.
std::optional<MeasureSpec> _coerce_measure(const Json& measure_raw, std::int64_t default_index = 0);

// The single measure of the older form ("metric_col", "agg", "filters", ...) as a one-entry
// list; an empty list when `spec_raw` is not a record.
Json _coerce_legacy_measure(const Json& spec_raw);

}  // namespace vx::charts
