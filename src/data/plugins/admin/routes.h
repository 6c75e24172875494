// The plug-in administration route group "plugin_manager" (no URL prefix): the page
// /admin/plugins, the switch /api/plugins/toggle for administrators and the list /api/plugins
// for every signed-in user.
#pragma once

#include "platform/web/route_group.h"

namespace vx::plugins::admin {

web::RouteGroup plugin_manager_bp();

}  // namespace vx::plugins::admin
