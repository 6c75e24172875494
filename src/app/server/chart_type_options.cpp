// The chart-type list as template data.
#include "app/server/chart_type_options.h"

namespace vx::server {

// Turns the fixed chart-type table into a JSON array on the first call; later calls return that
// same object, in table order.
const vx::json::Json& chart_type_options_json() {
  static const vx::json::Json list = [] {
    vx::json::Json out = vx::json::Json::array();
    for (const ChartTypeOption& o : CHART_TYPE_OPTIONS)
      out.push_back({{"value", std::string(o.value)}, {"label_key", std::string(o.label_key)}});
    return out;
  }();
  return list;
}

}  // namespace vx::server
