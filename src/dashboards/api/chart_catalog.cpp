// The dashboard chart catalog.
#include "dashboards/api/chart_catalog.h"

#include "dashboards/api/widget_values.h"

#include <stdexcept>
#include <string>

namespace vx::dashboards {
namespace {

void add_charts(Json& catalog, const Json& charts, const char* prefix) {
  if (charts.is_null()) return;
  if (!charts.is_array()) throw std::invalid_argument("A chart list is not a list");
  for (const Json& chart : charts) {
    if (!chart.is_object()) continue;  // an entry that is no chart record is no chart
    const std::optional<std::string> id = member_id_text(chart, "id");
    if (!id) continue;
    const Json* etl_id = member(chart, "etl_id");
    const Json* subject_id = member(chart, "subject_id");
    const Json* hierarchy = member(chart, "recommended_hierarchy");
    Json entry = Json::object();
    entry["etl_id"] = etl_id ? *etl_id : Json(nullptr);
    entry["subject_id"] = subject_id ? *subject_id : Json(nullptr);
    entry["recommended_hierarchy"] = hierarchy && hierarchy->is_array() ? *hierarchy : Json::array();
    catalog[prefix + *id] = std::move(entry);
  }
}

}  // namespace

Json _build_chart_catalog(const Json& system_charts, const Json& user_charts) {
  Json catalog = Json::object();
  add_charts(catalog, system_charts, "system_");
  add_charts(catalog, user_charts, "user_");
  return catalog;
}

}  // namespace vx::dashboards
