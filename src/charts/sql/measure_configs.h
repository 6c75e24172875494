// The measures of a chart with several of them, as the store queries and the renderers read
// them.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// One MeasureConfig per mapping item of `measures` (other items are skipped but keep their
// position): "column" (trimmed, "*" when unset), "agg" (trimmed, lower-cased, "sum"), "label"
// (the label, else the column, else "Measure<position>", trimmed), with `drawing` also "type"
// (trimmed, lower-cased, "bar") and "axis" ("secondary" when the lower-cased text is exactly
// that, else "primary"); then "top_n" (null when unset or unreadable, else 1..50),
// "sort_direction" ("asc" when the lower-cased text is exactly that, else "desc") and "filters"
// (the item's list, else []). Never fails.
Json build_measure_configs(const Json& measures, bool drawing);

// Labels made distinct before querying: a later repeat of a label becomes "<label> (2)",
// "<label> (3)"; a label equal to `category_alias` (when not empty) becomes "<label>_value".
void make_labels_distinct(Json& measure_configs, const std::string& category_alias);

}  // namespace vx::charts
