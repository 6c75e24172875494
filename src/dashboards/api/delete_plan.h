// What deleting one dashboard would do to the system charts it shows: those no other dashboard
// shows (exclusive, deleted with it on request) and those others show too (shared, protected).
// Only layouts count as uses; templates count like any dashboard.
//
// DashboardDeletePlan: {"dashboard_id", "dashboard_name", "linked_system_chart_count",
// "exclusive_chart_ids", "exclusive_chart_count", "exclusive_chart_titles", "shared_chart_count",
// "shared_charts": [{"id", "title", "dashboard_names"}]}.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::dashboards {

using Json = vx::json::Json;

struct DashboardUsage {
  std::string dashboard_id;    // trimmed text form of the id ("" without one)
  std::string dashboard_name;  // text form of the name, else the id, else "Dashboard"
};

// For every system chart id some dashboard's layout refers to, one entry per such dashboard, in
// the dashboards' order. `dashboards` may be null.
std::map<std::int64_t, std::vector<DashboardUsage>> _build_system_chart_dashboard_usage_map(const Json& dashboards);

// The plan of the first dashboard whose id has the text form `dashboard_id`, or nullopt when none
// has. `system_charts` (may be null) gives the charts' titles ("Chart <id>" when a chart is
// missing or its title empty).
std::optional<Json> _build_dashboard_delete_plan(const Json& dashboards, const std::string& dashboard_id,
                                                 const Json& system_charts);

// The union of the system charts the layouts of `dashboards` refer to.
std::vector<std::int64_t> charts_referenced_by(const Json& dashboards);

}  // namespace vx::dashboards
