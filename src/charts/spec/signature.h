// The data signature of a metric spec: the fields of its canonical form that decide
// which data the chart draws and how it splits into series. Two metric specs with equal
// signatures differ only in looks (title, description, edit mode, style, presentation, measure
// ids, colours, targets), so an edit between them is a style-only change.
//
// MetricSpecSignature keys, in order: "chart_family", "x_dimension", "x_role", "x_metric",
// "x_aggregation", "label_dimension", "time_grain", "breakout_dimension", "group_mode",
// "base_filters", "measures"; each measure as "label", "column", "aggregation", "role", "axis",
// "chart_type", "filters", "top_n", "sort_direction". Only JSON values, no sorting anywhere.
#pragma once

#include "platform/json/json.h"

namespace vx::charts {

using Json = vx::json::Json;

// The signature of the normalised `spec`; the empty record when `spec` is not a record.
Json metric_spec_signature(const Json& spec);

// The same for a record that normalize_metric_spec has just returned.
Json normalized_metric_spec_signature(const Json& normalized);

// True when both metric specs have equal signatures (records compared whatever the order of
// their keys, numbers by value).
bool is_style_only_change(const Json& current_spec, const Json& new_spec);

}  // namespace vx::charts
