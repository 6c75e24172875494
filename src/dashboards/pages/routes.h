// The end-user dashboard pages of the main URL map: the viewer, the designer and the favourite
// toggle.
#pragma once

#include "app/users/route_guard.h"

namespace vx::dashboards {

void register_dashboard_pages_routes(const users::ProvideHandler& provide);

}  // namespace vx::dashboards
