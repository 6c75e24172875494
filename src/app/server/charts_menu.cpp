// The chart menu's list of system charts.
#include "app/server/charts_menu.h"

#include "data/subjects/chart_store.h"
#include "platform/py/str.h"

#include <algorithm>
#include <vector>

namespace vx::server {

using vx::json::Json;

Json enabled_charts_in_order(const Json& config) {
  Json out = Json::array();
  if (!config.is_object()) return out;
  auto charts = config.find("charts");
  if (charts == config.end() || !charts->is_array()) return out;

  struct Entry {
    double order;
    const Json* chart;
  };
  std::vector<Entry> kept;
  kept.reserve(charts->size());
  for (const Json& chart : *charts) {
    if (!chart.is_object()) continue;
    auto enabled = chart.find("enabled");
    if (enabled != chart.end() && !py::truthy(*enabled)) continue;
    auto order = chart.find("order");
    double key = 999.0;
    if (order != chart.end() && order->is_number()) key = order->get<double>();
    else if (order != chart.end() && order->is_boolean()) key = order->get<bool>() ? 1.0 : 0.0;
    kept.push_back({key, &chart});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  for (const Entry& e : kept) {
    Json chart = *e.chart;
    chart.erase("chart_code");
    out.push_back(std::move(chart));
  }
  return out;
}

Json get_charts() { return enabled_charts_in_order(Json{{"charts", subjects::load_charts_config()}}); }

}  // namespace vx::server
