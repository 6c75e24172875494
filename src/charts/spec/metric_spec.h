// The canonical metric spec: any metric spec (a model answer, a wizard form, a stored
// chart, the older single-measure form) brought to one MetricSpec record.
//
// MetricSpec keys, in order: "title", "description", "edit_mode", "chart_family", "x_dimension",
// "x_role", "time_grain", "breakout_dimension", "group_mode", "base_filters", "measures"
// (never empty), "presentation", "style"; then, for scatter and bubble charts only and when not
// empty, "x_metric", "x_aggregation", "label_dimension"; then "reasoning_summary" when the input
// holds a non-empty record there.
#pragma once

#include "platform/json/json.h"

namespace vx::charts {

using Json = vx::json::Json;
using MetricSpec = Json;

// A new canonical record for a record with at least one usable measure; the empty record (and
// one log line naming what was found) for a record without one; a copy of any other value.
// Never modifies its argument and never fails on the content of a record.
//
// Normalising a canonical record again can still move "breakout_dimension" (one taken from
// "series_dim" that equals "x_dimension" apart from letter case is cleared) and "time_grain"
// (taken from a reasoning record's "requested_time_grain" once "selected_time_grain" was
// rewritten); everything else stays.
MetricSpec normalize_metric_spec(const Json& metric_spec);

}  // namespace vx::charts
