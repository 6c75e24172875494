// Dashboard visibility.
#include "dashboards/api/visibility.h"

#include "dashboards/api/widget_values.h"
#include "data/subjects/subject_access.h"

#include <optional>

namespace vx::dashboards {

bool is_own_dashboard(const Json& dashboard, const Json& user_id) {
  const std::optional<std::string> owner = member_id_text(dashboard, "owner_user_id");
  const std::optional<std::string> user = id_text(&user_id);
  return owner && user && *owner == *user;
}

bool is_shared_dashboard(const Json& dashboard) { return is_empty(member(dashboard, "owner_user_id")); }

namespace {

bool shared_subject_allowed(const Json& dashboard, const server::AllowedSubjectIds& allowed) {
  const Json* subject_id = member(dashboard, "subject_id");
  return subjects::is_subject_allowed(allowed, subject_id ? *subject_id : Json(nullptr));
}

}  // namespace

Json filter_dashboards_for_user(const Json& dashboards_raw, const DashboardViewer& viewer, bool include_templates) {
  Json dashboards = Json::array();
  if (!dashboards_raw.is_array()) return dashboards;
  for (const Json& dashboard : dashboards_raw)
    if (include_templates || is_empty(member(dashboard, "is_template"))) dashboards.push_back(dashboard);
  if (viewer.is_admin_view) return dashboards;

  Json own = Json::array();
  Json shared = Json::array();
  for (const Json& dashboard : dashboards) {
    if (is_own_dashboard(dashboard, viewer.user_id)) own.push_back(dashboard);
    else if (is_shared_dashboard(dashboard)) shared.push_back(dashboard);
  }
  if (!shared.empty()) {
    const server::AllowedSubjectIds allowed = viewer.allowed_subjects();
    for (Json& dashboard : shared)
      if (shared_subject_allowed(dashboard, allowed)) own.push_back(std::move(dashboard));
  }
  return own;
}

bool can_read_dashboard(const Json& dashboard, const DashboardViewer& viewer) {
  if (viewer.is_admin_view) return true;
  if (is_own_dashboard(dashboard, viewer.user_id)) return true;
  if (!is_shared_dashboard(dashboard)) return false;
  return shared_subject_allowed(dashboard, viewer.allowed_subjects());
}

bool has_dashboard_id(const Json& dashboard, const std::string& dashboard_id) {
  const std::optional<std::string> id = member_id_text(dashboard, "id");
  return id && *id == dashboard_id;
}

const Json* find_dashboard(const Json& dashboards, const std::string& dashboard_id) {
  if (!dashboards.is_array()) return nullptr;
  for (const Json& dashboard : dashboards)
    if (has_dashboard_id(dashboard, dashboard_id)) return &dashboard;
  return nullptr;
}

Json* find_dashboard(Json& dashboards, const std::string& dashboard_id) {
  return const_cast<Json*>(find_dashboard(static_cast<const Json&>(dashboards), dashboard_id));
}

}  // namespace vx::dashboards
