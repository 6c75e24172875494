// The chart management area's handlers by endpoint name, for the main URL map.
#pragma once

#include "app/users/route_guard.h"

namespace vx::charts {

// manage_charts and chart_wizard (administrators' pages); add_chart, update_chart,
// toggle_chart, delete_chart (administrators; a visitor goes to the sign-in page, another user
// gets {"success": false, "message": "Yetkisiz erişim"}) and bulk_delete_charts (the same, but
// "Oturum açmanız gerekiyor" for a visitor); chart_wizard_single (any signed-in user's page);
// the user chart API and the hierarchy endpoints (any signed-in user; 401 otherwise). The live
// preview is registered by charts/manage/preview; api_render_chart is not among them.
void register_chart_manage_routes(const users::ProvideHandler& provide);

}  // namespace vx::charts
