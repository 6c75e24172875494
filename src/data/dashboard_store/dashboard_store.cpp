// dashboards.json through the configuration store.
#include "data/dashboard_store/dashboard_store.h"

#include "app/foundation/config_store.h"

namespace vx::dashboards {

Json load_dashboards() { return foundation::load_config_json(kDashboardsFile, Json::array()); }

std::shared_ptr<const Json> load_dashboards_document() {
  return foundation::load_config_document(kDashboardsFile, Json::array());
}

// Through the load-change-save cycle: the load notices a damaged file, which is then kept.
bool save_dashboards(const Json& dashboards) {
  return update_dashboards([&](Json& stored) { stored = dashboards; });
}

bool update_dashboards(const std::function<void(Json& dashboards)>& change) {
  return foundation::update_config_json(kDashboardsFile, change, Json::array());
}

}  // namespace vx::dashboards
