// The chart menu's list of system charts, from the subjects area's chart store.
#include "app/server/charts_menu.h"

#include "data/subjects/chart_store.h"

namespace vx::server {

using vx::json::Json;

Json enabled_charts_in_order(const Json& config) {
  if (!config.is_object()) return Json::array();
  auto charts = config.find("charts");
  return charts == config.end() ? Json::array() : subjects::enabled_in_display_order(*charts);
}

Json get_charts() { return subjects::get_charts(); }

}  // namespace vx::server
