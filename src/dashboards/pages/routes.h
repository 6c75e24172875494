// The end-user dashboard pages of the main URL map: the viewer, the designer and the favourite
// toggle.
#pragma once

#include "app/users/route_guard.h"
#include "platform/json/json.h"

#include <functional>

namespace vx::dashboards {

// How the viewer learns a dashboard's AI monitoring state (set where the AI insight routes are
// composed with the pages); until then the AI Insight widgets ask for it themselves.
void set_ai_monitoring_reader(std::function<vx::json::Json(const vx::json::Json& dashboard)> reader);

void register_dashboard_pages_routes(const users::ProvideHandler& provide);

}  // namespace vx::dashboards
