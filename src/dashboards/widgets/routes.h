// The data endpoints of a dashboard's Grid, Pivot, Statistic and Filter widgets, and the
// pictures of its Image widgets.
#pragma once

#include "app/users/route_guard.h"

namespace vx::dashboards {

void register_widget_routes(const users::ProvideHandler& provide);

}  // namespace vx::dashboards
