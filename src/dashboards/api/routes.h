// The dashboard JSON API under /api/dashboards: list, single read, creation, update, default
// switch, delete preview and deletion with exclusive charts, package export and import. Attached directly to the application (endpoint names are the
// handlers' own), each route bound to the services of the bundle the main application hands in.
#pragma once

#include "app/server/wiring_deps.h"
#include "platform/web/app.h"

namespace vx::dashboards {

// Attaches the nine rules in their order. Throws std::invalid_argument when a service the
// routes need is missing from `deps`, before any rule is attached.
void register_dashboard_api_routes(web::App& app, const server::DashboardApiDeps& deps);

}  // namespace vx::dashboards
