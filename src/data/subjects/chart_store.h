// The system charts, charts_config.json of the configuration store: {"charts": [ChartConfig...]}.
// The only reader of the file; other areas call this loader.
#pragma once

#include "platform/json/json.h"

namespace vx::subjects {

// The list under "charts" in stored order, each chart without its legacy `chart_code`; an empty
// list when the file or the list is absent. Read afresh on every call.
vx::json::Json load_charts_config();

}  // namespace vx::subjects
