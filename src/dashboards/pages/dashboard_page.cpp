// The dashboard viewer page.
#include "dashboards/pages/dashboard_page.h"

#include "dashboards/api/visibility.h"
#include "dashboards/api/widget_values.h"
#include "data/subjects/subject_access.h"
#include "platform/markdown/markdown.h"

#include <algorithm>

namespace vx::dashboards {
namespace {

void add_entries(Json& catalogue, const Json& charts, const char* prefix, const char* untitled,
                 const server::AllowedSubjectIds& allowed) {
  if (!charts.is_array()) return;
  for (const Json& chart : charts) {
    const std::optional<std::string> id = member_id_text(chart, "id");
    if (!id) continue;
    // Only charts the user may read are offered (subject ids compared by text form).
    if (!subjects::system_chart_passes(allowed, chart)) continue;
    const Json* title = member(chart, "title");
    const Json* etl_id = member(chart, "etl_id");
    const Json* chart_type = member(chart, "chart_type");
    Json entry = Json::object();
    entry["id"] = prefix + *id;
    entry["title"] = title ? *title : Json(untitled);
    entry["etl_id"] = etl_id ? *etl_id : Json(nullptr);
    // The family, so that the page loads the plotting bundle its charts need.
    entry["chart_type"] = chart_type && chart_type->is_string() ? *chart_type : Json("");
    catalogue.push_back(std::move(entry));
  }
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

}  // namespace

Json placeholder_dashboard() {
  return Json{{"id", "empty"}, {"name", "No Dashboard"}, {"layout", Json::array()}, {"interaction_matrix", Json::object()}};
}

Json dashboard_chart_catalogue(const Json& system_charts, const Json& user_charts,
                               const server::AllowedSubjectIds& allowed) {
  Json catalogue = Json::array();
  add_entries(catalogue, system_charts, "system_", "Unnamed System Chart", allowed);
  add_entries(catalogue, user_charts, "user_", "Unnamed User Chart", allowed);
  return catalogue;
}

DashboardPageView dashboard_page_view(const DashboardPageInputs& in, const std::optional<std::string>& dashboard_id) {
  DashboardPageView view;
  // Read once: the visibility filter and the chart catalogue both need it.
  const server::AllowedSubjectIds allowed = in.allowed_subjects();
  const DashboardViewer viewer{in.user_id, in.is_admin_view, [&allowed] { return allowed; }};
  Json visible = filter_dashboards_for_user(in.dashboards, viewer, false);

  std::optional<Json> current;
  if (dashboard_id) {
    if (const Json* found = find_dashboard(visible, *dashboard_id)) current = *found;
    // An administrator opens a template, which is never listed, by its id.
    else if (in.is_admin_view)
      if (const Json* raw = find_dashboard(in.dashboards, *dashboard_id)) current = *raw;
    if (!current)
      view.refusal = find_dashboard(in.dashboards, *dashboard_id) ? DashboardPageView::Refusal::unauthorized
                                                                  : DashboardPageView::Refusal::not_found;
  }
  if (!current) {
    for (const Json& dashboard : visible)
      if (!is_empty(member(dashboard, "is_default"))) {
        current = dashboard;
        break;
      }
  }
  if (!current) current = visible.empty() ? placeholder_dashboard() : visible.front();

  const Json subjects_menu = in.subjects_menu();
  const Json user_charts = in.is_admin_view ? Json::array() : in.own_user_charts();
  Json catalogue = dashboard_chart_catalogue(in.system_charts(), user_charts, allowed);

  Json& v = view.values;
  v = Json::object();
  v["display_name"] = in.display_name.is_null() ? Json("Firma") : in.display_name;
  v["subjects_menu"] = subjects_menu;
  v["all_dashboards"] = std::move(visible);
  v["saved_insights"] = saved_insights_view(*current);
  v["current_dashboard"] = std::move(*current);
  v["all_charts"] = std::move(catalogue);
  v["current_user_id"] = in.user_id;
  v["is_admin"] = in.is_admin_view;
  return view;
}

}  // namespace vx::dashboards
