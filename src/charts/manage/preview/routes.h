// The chart wizards' live preview, for the main URL map. Its own folder: the preview draws
// through the store chart builder and answers through chart data serving, which itself builds on
// chart management's interaction metadata.
#pragma once

#include "app/users/route_guard.h"

namespace vx::charts {

// api_preview_chart: any signed-in user; 401 with the translated refusal otherwise.
void register_chart_preview_routes(const users::ProvideHandler& provide);

}  // namespace vx::charts
