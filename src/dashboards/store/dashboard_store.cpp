// dashboards.json through the configuration store.
#include "dashboards/store/dashboard_store.h"

#include "app/foundation/config_store.h"

namespace vx::dashboards {

vx::json::Json load_dashboards() { return foundation::load_config_json("dashboards.json", vx::json::Json::array()); }

}  // namespace vx::dashboards
