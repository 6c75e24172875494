// The dashboard store, dashboards.json of the configuration store: the list of DashboardRecord.
// The only reader of the file; other areas call this loader.
#pragma once

#include "platform/json/json.h"

namespace vx::dashboards {

// The file's content as it is; an empty list when it is absent in both directories.
vx::json::Json load_dashboards();

}  // namespace vx::dashboards
