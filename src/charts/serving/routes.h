// The chart data serving area's handlers by endpoint name, for the main URL map.
#pragma once

#include "app/users/route_guard.h"

namespace vx::charts {

// get_chart_data_api, get_subjects, get_all_etls, get_all_charts: every signed-in user; a request
// without one gets 401 with the translated refusal before any store is read.
void register_serving_routes(const users::ProvideHandler& provide);

}  // namespace vx::charts
