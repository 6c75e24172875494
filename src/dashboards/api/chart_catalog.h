// The chart catalog the layout sanitiser checks chart references against: every system chart
// as "system_<id>" and every user chart as "user_<id>", each with the dataset, subject and
// recommended drill-down hierarchy of the chart. It filters nothing; access is the routes'.
//
// ChartCatalogEntry: {"etl_id" (as stored, null when absent), "subject_id" (as stored, null when
// absent), "recommended_hierarchy" (the stored list, else [])}.
#pragma once

#include "platform/json/json.h"

namespace vx::dashboards {

using Json = vx::json::Json;

// An object from ChartRef to ChartCatalogEntry: system charts first, then user charts, each in
// list order; a later record with the same key replaces the earlier one in its place. Records
// without an id, or with a null one, get no entry. Either argument may be null. Throws
// std::invalid_argument for a list entry that is not an object.
Json _build_chart_catalog(const Json& system_charts, const Json& user_charts);

}  // namespace vx::dashboards
