// charts_config.json through the configuration store.
#include "data/subjects/chart_store.h"

#include "app/foundation/config_store.h"

namespace vx::subjects {

using vx::json::Json;

Json load_charts_config() {
  Json data = foundation::load_config_json("charts_config.json", Json{{"charts", Json::array()}});
  if (!data.is_object()) return Json::array();
  auto list = data.find("charts");
  if (list == data.end() || !list->is_array()) return Json::array();
  Json charts = std::move(*list);
  for (Json& chart : charts)
    if (chart.is_object()) chart.erase("chart_code");
  return charts;
}

}  // namespace vx::subjects
