// The data preview and dataset columns endpoints the pages call, for the main URL map.
#pragma once

#include "app/users/route_guard.h"

namespace vx::subjects {

// api_get_data_preview and get_etl_columns: any signed-in user, 401 {"error": "Unauthorized"}
// otherwise; subjects and datasets only among those the user may see.
void register_dataset_preview_routes(const users::ProvideHandler& provide);

}  // namespace vx::subjects
