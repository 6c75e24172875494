// The transformation steps that the dataset plug-ins propose for a new automatic dataset, from
// its column names (see plugins::get_auto_etl_steps).
#pragma once

#include "platform/json/json.h"

#include <string>
#include <vector>

namespace vx::tasks {

// A list, possibly empty, of {"type": "plugin", "params": {"plugin_id", "plugin_params"},
// "desc"} steps.
vx::json::Json get_auto_etl_steps(const std::vector<std::string>& column_names);

}  // namespace vx::tasks
