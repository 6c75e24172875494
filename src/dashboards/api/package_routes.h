// The dashboard package download (GET /api/dashboards/<dashboard_id>/export) and upload (POST
// /api/dashboards/import), bound to the stores of the dashboard API's bundle.
#pragma once

#include "app/server/wiring_deps.h"
#include "platform/web/handlers.h"

namespace vx::dashboards {

// The upload is bounded by the application's request body limit (413 beyond it).

web::Handler export_dashboard_package(const server::DashboardApiDeps& deps);
web::Handler import_dashboard_package(const server::DashboardApiDeps& deps);

}  // namespace vx::dashboards
