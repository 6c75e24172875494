// The dashboard package download (GET /api/dashboards/<dashboard_id>/export) and upload (POST
// /api/dashboards/import), bound to the stores of the dashboard API's bundle.
#pragma once

#include "app/server/wiring_deps.h"
#include "platform/web/handlers.h"

#include <cstddef>

namespace vx::dashboards {

// A package file larger than this is refused before it is parsed.
inline constexpr std::size_t kMaxDashboardPackageBytes = 32u * 1024 * 1024;

web::Handler export_dashboard_package(const server::DashboardApiDeps& deps);
web::Handler import_dashboard_package(const server::DashboardApiDeps& deps);

}  // namespace vx::dashboards
