// Interaction metadata of a chart: its axes, the column whose value a click passes to the other
// widgets of a dashboard (the interaction key), whether it can cross-filter, and a drill-down
// hierarchy whose first level suits that key.
//
// Interaction metadata: {"x_column", "y_column", "interaction_key_column",
// "supports_cross_filter", "recommended_hierarchy"}.
#pragma once

#include "platform/json/json.h"
#include "platform/web/multidict.h"

#include <functional>
#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// What the caller knows of a chart; null where it knows nothing.
struct InteractionInputs {
  Json etl_id;
  Json x_column;
  Json y_column;
  Json existing_hierarchy;  // used only when a non-empty list
  Json metric_spec;         // used only when a record
};

// Infers a dataset's hierarchy; the default reads the dataset's columns from the subjects and
// the local store (_infer_recommended_hierarchy_for_etl).
using HierarchyInference = std::function<Json(const Json& etl_id)>;

// The metadata of a chart. Failures of normalising its metric spec reach the caller.
Json _build_interaction_metadata(const InteractionInputs& inputs, const HierarchyInference& infer = {});

// The metadata of a stored chart after an edit form: the posted "x_column" and "y_column", else
// the stored ones, else ""; the stored hierarchy; `etl_id` and `metric_spec` as the edit has them.
Json _build_edited_interaction_metadata(const web::MultiDict& form, const Json& stored, const Json& etl_id,
                                        const Json& metric_spec);

// The levels themselves when their first level's column suits the chart: equal to the key (or,
// without a key, to the x column), of the same column family ("std" for std_ names, else the
// part before the first "_"), or both date-like; otherwise an empty list and a "[ChartMeta]
// Incompatible hierarchy ignored." line. A first level that is not a record counts as one
// without a column.
Json _sanitize_recommended_hierarchy(const Json& recommended_hierarchy, const Json& interaction_key_col = "",
                                     const Json& x_col = "");

// The levels inferred from the dataset's columns; an empty list for an empty id or on any
// failure (logged as "[ChartMeta] Hierarchy inference failed for etl=...").
Json _infer_recommended_hierarchy_for_etl(const Json& etl_id);

// The column family of a name (its trimmed lower-case form): "" for "", "std" for std_ names,
// else the part before the first "_".
std::string column_family(const Json& name);

// Whether the lower-cased name contains date, year, month, day, quarter or time.
bool is_date_like(const std::string& name);

}  // namespace vx::charts
