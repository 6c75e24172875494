// The dashboard delete plan.
#include "dashboards/api/delete_plan.h"

#include "dashboards/api/layout_refs.h"
#include "dashboards/api/visibility.h"
#include "dashboards/api/widget_values.h"
#include "platform/py/str_methods.h"

#include <set>

namespace vx::dashboards {

// Sorts the charts of a dashboard about to be deleted into those it alone shows and those other
// layouts show too. The plan builder finds the dashboard, reads its chart ids, then builds the
// usage map over the remaining dashboards only; a linked id missing from that map is exclusive,
// any other is shared. Titles come from the system chart list. Nothing here deletes or changes its
// input.
std::map<std::int64_t, std::vector<DashboardUsage>> _build_system_chart_dashboard_usage_map(const Json& dashboards) {
  std::map<std::int64_t, std::vector<DashboardUsage>> usage;
  if (!dashboards.is_array()) return usage;
  for (const Json& dashboard : dashboards) {
    const Json* id = member(dashboard, "id");
    const std::string dashboard_id = is_empty(id) ? std::string() : vx::py::strip(text_form(*id));
    const Json* name = member(dashboard, "name");
    std::string dashboard_name = !is_empty(name)          ? text_form(*name)
                                 : !dashboard_id.empty() ? dashboard_id
                                                         : std::string("Dashboard");
    // The ids arrive as a set, so a dashboard showing chart 7 in two widgets adds one entry for
    // it, not two.
    for (std::int64_t chart_id : _extract_system_chart_ids_from_layout(member(dashboard, "layout")))
      usage[chart_id].push_back({dashboard_id, dashboard_name});
  }
  return usage;
}

// Collects through a set, so the result is ascending and free of duplicates; input that is not a
// list gives an empty vector.
std::vector<std::int64_t> charts_referenced_by(const Json& dashboards) {
  std::set<std::int64_t> ids;
  if (dashboards.is_array())
    for (const Json& dashboard : dashboards)
      for (std::int64_t id : _extract_system_chart_ids_from_layout(member(dashboard, "layout"))) ids.insert(id);
  return {ids.begin(), ids.end()};
}

std::optional<Json> _build_dashboard_delete_plan(const Json& dashboards, const std::string& dashboard_id,
                                                 const Json& system_charts) {
  const Json* found = find_dashboard(dashboards, dashboard_id);
  if (!found) return std::nullopt;
  const std::set<std::int64_t> linked = _extract_system_chart_ids_from_layout(member(*found, "layout"));

  Json others = Json::array();
  // Every dashboard with this id is left out, not just the one found, so a duplicate id cannot
  // make the dashboard's own charts look shared.
  for (const Json& dashboard : dashboards)
    if (!has_dashboard_id(dashboard, dashboard_id)) others.push_back(dashboard);
  const auto other_usage = _build_system_chart_dashboard_usage_map(others);

  // Charts whose id is no whole number cannot be linked from a layout; they are left out here.
  std::map<std::int64_t, std::string> titles;
  if (system_charts.is_array()) {
    for (const Json& chart : system_charts) {
      const Json* id = member(chart, "id");
      if (!id || id->is_null()) continue;
      const std::optional<std::int64_t> number = whole_number(*id);
      if (!number) continue;
      const Json* title = member(chart, "title");
      // When two charts carry the same id, the later title replaces the earlier one.
      titles[*number] = !is_empty(title) ? text_form(*title) : "Chart " + text_form(*id);
    }
  }
  auto title_of = [&](std::int64_t id) {
    auto it = titles.find(id);
    return it != titles.end() ? it->second : "Chart " + std::to_string(id);
  };

  Json exclusive_ids = Json::array();
  Json exclusive_titles = Json::array();
  Json shared = Json::array();
  // Linked ids {3, 7} with 7 also on "Sales": 3 goes to exclusive_ids and, at the same index, its
  // title to exclusive_titles; 7 becomes a shared entry naming "Sales".
  for (std::int64_t id : linked) {
    auto usage = other_usage.find(id);
    if (usage == other_usage.end() || usage->second.empty()) {
      exclusive_ids.push_back(id);
      exclusive_titles.push_back(title_of(id));
      continue;
    }
    Json names = Json::array();
    for (const DashboardUsage& use : usage->second)
      if (!use.dashboard_name.empty()) names.push_back(use.dashboard_name);
    Json entry = Json::object();
    entry["id"] = id;
    entry["title"] = title_of(id);
    entry["dashboard_names"] = std::move(names);
    shared.push_back(std::move(entry));
  }

  const Json* name = member(*found, "name");
  Json plan = Json::object();
  // The counts are read before the arrays are moved into the plan, since a moved-from array cannot
  // be relied on for its size.
  const std::size_t exclusive_count = exclusive_ids.size();
  const std::size_t shared_count = shared.size();
  plan["dashboard_id"] = text_form(found->at("id"));
  plan["dashboard_name"] = !is_empty(name) ? text_form(*name) : std::string("Dashboard");
  plan["linked_system_chart_count"] = linked.size();
  plan["exclusive_chart_ids"] = std::move(exclusive_ids);
  plan["exclusive_chart_count"] = exclusive_count;
  plan["exclusive_chart_titles"] = std::move(exclusive_titles);
  plan["shared_chart_count"] = shared_count;
  plan["shared_charts"] = std::move(shared);
  return plan;
}

}  // namespace vx::dashboards
