// Installs the main URL map on the application in its order, with the definitions that sit
// between its rules: the chart menu processor among the chart administration rules and the two
// service-wiring steps.
#pragma once

#include "app/server/handler_registry.h"
#include "platform/web/app.h"

#include <functional>

namespace vx::server {

struct RouteTablePoints {
  std::function<void()> before_chart_admin;  // just before the first chart administration rule
  std::function<void()> wiring_step_a;       // after the rule of toggle_task
  std::function<void()> wiring_step_b;       // after the rule of download_pdf, before export_favorites_pdf
};

// Every rule of MAIN_RULES with its methods and endpoint; the handler from `handlers`, else the
// 501 stub. A second rule of an endpoint (the two of `dashboard`) reuses its handler.
void install_main_routes(web::App& app, const HandlerRegistry& handlers, const RouteTablePoints& points = {});

}  // namespace vx::server
