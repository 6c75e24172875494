// The dashboard viewer page.
#include "dashboards/pages/dashboard_page.h"

#include "dashboards/api/dashboard_records.h"
#include "dashboards/api/layout_refs.h"
#include "dashboards/api/layout_sanitiser.h"
#include "dashboards/api/visibility.h"
#include "dashboards/api/widget_values.h"
#include "data/subjects/subject_access.h"
#include "platform/markdown/markdown.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace vx::dashboards {
namespace {

// The catalogue entry of `chart` under `ref`.
Json catalogue_entry(const Json& chart, const std::string& ref, const char* untitled) {
  const Json* title = member(chart, "title");
  const Json* etl_id = member(chart, "etl_id");
  const Json* chart_type = member(chart, "chart_type");
  Json entry = Json::object();
  entry["id"] = ref;
  entry["title"] = title ? *title : Json(untitled);
  entry["etl_id"] = etl_id ? *etl_id : Json(nullptr);
  // The family, so that the page loads the plotting bundle its charts need.
  entry["chart_type"] = chart_type && chart_type->is_string() ? *chart_type : Json("");
  return entry;
}

// The insights kept in the dashboard, per widget id, as the viewer shows them: the model's
// Markdown rendered without raw HTML or unsafe links, and the time of the save.
Json saved_insights_view(const Json& dashboard) {
  Json out = Json::object();
  const Json* saved = member(dashboard, "saved_insights");
  if (!saved || !saved->is_object()) return out;
  for (auto it = saved->begin(); it != saved->end(); ++it) {
    const Json* text = member(it.value(), "text");
    if (!text || !text->is_string()) continue;
    // "2024-05-01T10:20:30.123456" is shown as "2024-05-01 10:20".
    const Json* stamp = member(it.value(), "timestamp");
    std::string shown = stamp && stamp->is_string() ? stamp->get<std::string>().substr(0, 16) : "";
    std::replace(shown.begin(), shown.end(), 'T', ' ');
    out[it.key()] = Json{{"html", markdown::to_html(text->get<std::string>(), markdown::Mode::untrusted)},
                         {"timestamp", std::move(shown)}};
  }
  return out;
}

// A dashboard as the switch and the full list show it.
Json switch_item(const Json& dashboard) {
  Json item = Json::object();
  for (const char* key : {"id", "name", "is_default"})
    if (const Json* value = member(dashboard, key)) item[key] = *value;
  return item;
}

std::vector<const Json*> visible_to(const DashboardPageInputs& in) {
  if (!in.dashboards) return {};
  const DashboardViewer viewer{in.user_id, in.is_admin_view, in.allowed_subjects};
  return visible_dashboards(in.dashboards, viewer, false);
}

}  // namespace

Json dashboard_list_page(const DashboardPageInputs& in, const std::string& query, std::int64_t page) {
  return dashboard_list_page_of(dashboards_holding(visible_to(in), query), page, switch_item);
}

Json placeholder_dashboard() {
  return Json{{"id", "empty"}, {"name", "No Dashboard"}, {"layout", Json::array()}, {"interaction_matrix", Json::object()}};
}

Json ChartCatalogue::entries_of(const std::vector<std::string>& refs) const {
  // (0 for system charts, 1 for user charts; the stored place) -> entry: the catalogue's order.
  std::map<std::pair<int, std::size_t>, Json> found;
  std::set<std::string> asked;
  for (const std::string& ref : refs) {
    if (!asked.insert(ref).second) continue;
    if (ref.starts_with("system_") && system) {
      auto at = system->first_by_id.find(ref.substr(7));
      if (at == system->first_by_id.end()) continue;
      const Json& chart = *system->entries[at->second];
      if (!member_id_text(chart, "id") || !subjects::system_chart_passes(allowed, chart)) continue;
      found.emplace(std::pair{0, at->second}, catalogue_entry(chart, ref, "Unnamed System Chart"));
    } else if (ref.starts_with("user_") && user && !is_admin_view) {
      const std::string id = ref.substr(5);
      const auto own = user->by_owner.find(subjects::StoredCharts::owner_key(user_id));
      if (own == user->by_owner.end()) continue;
      for (std::size_t i : own->second) {
        const Json& chart = *user->entries[i];
        if (member_id_text(chart, "id") != id) continue;
        if (subjects::system_chart_passes(allowed, chart))
          found.emplace(std::pair{1, i}, catalogue_entry(chart, ref, "Unnamed User Chart"));
        break;
      }
    }
  }
  Json out = Json::array();
  for (auto& [place, entry] : found) out.push_back(std::move(entry));
  return out;
}

DashboardPageView dashboard_page_view(const DashboardPageInputs& in, const std::optional<std::string>& dashboard_id) {
  DashboardPageView view;
  // Read once: the visibility filter and the chart catalogue both need it.
  const server::AllowedSubjectIds allowed = in.allowed_subjects();
  const DashboardViewer viewer{in.user_id, in.is_admin_view, [&allowed] { return allowed; }};
  static const Json no_dashboards = Json::array();
  const Json& stored = in.dashboards ? *in.dashboards : no_dashboards;
  const std::vector<const Json*> visible =
      in.dashboards ? visible_dashboards(in.dashboards, viewer, false) : std::vector<const Json*>{};

  const Json* current = nullptr;
  auto find_in = [](const std::vector<const Json*>& list, const std::string& id) -> const Json* {
    for (const Json* dashboard : list)
      if (has_dashboard_id(*dashboard, id)) return dashboard;
    return nullptr;
  };
  if (dashboard_id) {
    current = find_in(visible, *dashboard_id);
    // An administrator opens a template, which is never listed, by its id.
    if (!current && in.is_admin_view) current = find_dashboard(stored, *dashboard_id);
    if (!current)
      view.refusal = find_dashboard(stored, *dashboard_id) ? DashboardPageView::Refusal::unauthorized
                                                           : DashboardPageView::Refusal::not_found;
  }
  if (!current)
    for (const Json* dashboard : visible)
      if (!is_empty(member(*dashboard, "is_default"))) {
        current = dashboard;
        break;
      }
  if (!current && !visible.empty()) current = visible.front();
  Json shown = current ? *current : placeholder_dashboard();
  // A picture address stored before the rule is not fetched by the viewer's browser.
  if (shown.is_object() && shown.contains("layout")) clear_refused_picture_addresses(shown["layout"]);

  // The switch lists the first visible dashboards by id and name (only that is copied of them),
  // and the shown one after them when it is further down: a page costs what it shows, however
  // many dashboards there are.
  Json listed = Json::array();
  bool current_listed = false;
  for (std::size_t i = 0; i < visible.size() && i < kDashboardMenuLinks; ++i) {
    current_listed = current_listed || visible[i] == current;
    listed.push_back(switch_item(*visible[i]));
  }
  if (current && !current_listed && std::find(visible.begin(), visible.end(), current) != visible.end())
    listed.push_back(switch_item(*current));

  const ChartCatalogue catalogue{in.system_charts ? in.system_charts() : nullptr,
                                 in.is_admin_view || !in.user_charts ? nullptr : in.user_charts(), in.user_id,
                                 in.is_admin_view, allowed};
  const Json* layout = member(shown, "layout");

  Json& v = view.values;
  v = Json::object();
  v["display_name"] = in.display_name.is_null() ? Json("Firma") : in.display_name;
  v["all_dashboards"] = std::move(listed);
  v["dashboards_total"] = visible.size();
  v["saved_insights"] = saved_insights_view(shown);
  // A dashboard whose AI Insight widgets wait for an approval says so on the page: the widgets
  // show it without asking for an insight the server would refuse.
  v["ai_insight_waiting"] = nullptr;
  if (in.ai_monitoring_state && layout && layout->is_array()) {
    const bool has_insight = std::any_of(layout->begin(), layout->end(), [](const Json& w) {
      const Json* type = member(w, "data-widget-type");
      return type && *type == "AIInsight";
    });
    if (has_insight) {
      try {
        const Json state = in.ai_monitoring_state(shown);
        if (state.value("required", false) == true && state.value("approved", false) != true)
          v["ai_insight_waiting"] = Json{{"reason", state.value("reason", Json("not_approved"))}, {"can_approve", in.is_admin_view}};
      } catch (...) {
        // The widgets ask, and show the server's answer.
      }
    }
  }
  v["layout_charts"] = catalogue.entries_of(layout ? layout_chart_references(*layout) : std::vector<std::string>{});
  // By the right the dashboard's saves check: the page offers no action the server would refuse.
  v["may_edit_dashboard"] =
      current && may_edit_dashboard(*current, DashboardEditor{.user_id = in.user_id, .is_admin_view = in.is_admin_view});
  v["current_dashboard"] = std::move(shown);
  v["current_user_id"] = in.user_id;
  v["is_admin"] = in.is_admin_view;
  return view;
}

}  // namespace vx::dashboards
