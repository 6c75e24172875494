// The dashboard chart catalog.
#include "dashboards/api/chart_catalog.h"

#include "dashboards/api/widget_values.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace vx::dashboards {
namespace {

// The catalog's members with the place of each key: a later record of a key replaces the value
// in its place without the ordered map's search through every member.
struct Members {
  Json::object_t::Container list;
  std::unordered_map<std::string, std::size_t> place;
  Json& operator[](const std::string& key) {
    auto [at, added] = place.emplace(key, list.size());
    if (added) list.emplace_back(key, Json());
    return list[at->second].second;
  }
};

void add_charts(Members& catalog, const Json& charts, const char* prefix) {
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
  Members members;
  add_charts(members, system_charts, "system_");
  add_charts(members, user_charts, "user_");
  Json catalog = Json::object();
  static_cast<Json::object_t::Container&>(catalog.get_ref<Json::object_t&>()) = std::move(members.list);
  return catalog;
}

}  // namespace vx::dashboards
