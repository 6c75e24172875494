// A metric spec's own filters in the two shapes the store's filtered reads take:
// equality and membership as dashboard filter entries, every other comparison as drill-down
// filter records.
#pragma once

#include "platform/json/json.h"

namespace vx::charts {

using Json = vx::json::Json;

struct RuntimeFilters {
  // column -> text ("=") or list of texts ("in"); a later item on a column replaces an earlier
  // one in its first place.
  Json eq_filters = Json::object();
  // {"col", "op", "val"} for "!=", "<", "<=", ">", ">="; {"col", "op": "not_in", "values", "val": ""}
  // for "not_in"; in item order.
  Json extra_drill_filters = Json::array();
};

// The filters of the metric spec's single-measure form (base filters, then the first
// measure's), else its own "filters" or "base_filters" list. Every value becomes trimmed text;
// items without a column, with an operator outside "=", "!=", "<", "<=", ">", ">=", "in",
// "not_in" or without a usable value are dropped silently. Only the guard's failures pass on.
RuntimeFilters _metric_spec_runtime_filters(const Json& metric_spec);

// How every query of a chart combines them with what is already in force: a copy of `filters`
// (null or empty: an empty mapping) with `extra.eq_filters` written over it, and a copy of
// `drill_filters` (null or empty: an empty list) followed by `extra.extra_drill_filters`.
// A `filters` that is neither empty nor a mapping, or `drill_filters` neither empty nor a list,
// is vx::py::TypeError.
Json merge_runtime_filters(const Json& filters, const RuntimeFilters& extra);
Json merge_runtime_drill_filters(const Json& drill_filters, const RuntimeFilters& extra);

}  // namespace vx::charts
