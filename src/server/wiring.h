// The hand-over of the main application's services to other areas, in two steps that sit at
// fixed places of the main URL map. The receiving areas plug their calls in here as they arrive.
#pragma once

#include "ai/playground/routes.h"
#include "app/server/wiring_deps.h"
#include "platform/web/app.h"

#include <filesystem>

namespace vx::server {

// Step A: the AI gateway's services and route group, the route groups of the data sources, the
// query builder, the data studio, the ERP apps, the plug-ins and the playground, then the
// playground's clean-up thread.
void run_wiring_step_a(web::App& app, const std::filesystem::path& base_dir);

// Step B: the dashboard API's rules (dashboards/api), the alarm service, the alarm routes, each
// with its bundle built just before the call.
void run_wiring_step_b(web::App& app);

playground::PlaygroundDeps build_playground_deps();
DashboardApiDeps build_dashboard_api_deps();
AlertServiceDeps build_alert_service_deps();
AlertRoutesDeps build_alert_routes_deps();

}  // namespace vx::server
