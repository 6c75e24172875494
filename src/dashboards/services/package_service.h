// Dashboard packages (".vxdash.json"): who may export a dashboard or overwrite one by an import,
// which fields of a package's dashboard an import accepts, the package object itself and the
// references from widgets to user charts that travel with it. Plain functions over the request,
// the session and records; nothing here reads or writes a file.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace vx::dashboards {

using vx::json::Json;

// The session values the package rules read; an absent key is nullopt.
struct PackageSession {
  std::optional<Json> user_id;
  std::optional<Json> role;
  bool view_as_user = false;
};

inline constexpr const char* kDashboardPackageFormat = "vexorant-dashboard-package";
inline constexpr const char* kDashboardPackageSchemaVersion = "1.0";
inline constexpr const char* kDashboardPackageExtension = ".vxdash.json";

// The query parameter `scope`, else the form field `scope`, else "dashboard"; trimmed and
// lower-cased (blanks only give the empty scope).
std::string request_scope(const web::Request& request);
std::string request_scope(const std::optional<std::string>& query_scope, const std::optional<std::string>& form_scope);

// Scope "manager", role exactly "admin", and not viewing as a user.
bool is_manager_scope_admin(const PackageSession& session, const std::string& scope);
bool is_manager_scope_admin(const PackageSession& session, const web::Request& request);

// A manager-scope administrator may; anyone else only for a dashboard whose owner has the text
// form of their user id (a shared dashboard has no owner and matches nobody).
bool can_export_dashboard(const Json& dashboard, const PackageSession& session, const web::Request& request);
bool can_overwrite_dashboard(const Json& dashboard, const PackageSession& session, const web::Request& request);
bool may_take_dashboard(const Json& dashboard, const PackageSession& session, const std::string& scope);

// The accepted fields of a package's dashboard: name (trimmed, `unnamed` when false or not a
// text), layout (a list), interaction_matrix (an object), refresh_interval (a whole
// number), and subject_id, css, css_preset, is_default, is_template, intro_text, saved_insights
// when present. Every other key is dropped.
Json sanitize_dashboard_for_import(const Json& raw_dashboard, const std::string& unnamed = "Imported Dashboard");

// The refresh interval rule: false values give 0; an integer as it is, true 1, a float cut
// towards zero, a text holding a whole decimal number that number; anything else 0.
std::int64_t package_refresh_interval(const Json& value);

// The package: {manifest, dashboard (a copy without id), dependencies: {user_charts}}.
// `now_utc` replaces the clock (tests).
Json build_dashboard_export_payload(const Json& dashboard, const Json& session_user_id, Json dependency_user_charts,
                                    const std::optional<std::string>& now_utc = std::nullopt);

// The digest of a package's dashboard: SHA-256 of its canonical text (keys sorted, one line).
std::string dashboard_sha256(const Json& dashboard);
// The file text of a package: indent 2, UTF-8 unescaped, members in their order.
std::string dashboard_package_text(const Json& package);

// The ids of the user charts a layout names ("user_<id>" in Chart and Slideshow widgets).
std::set<std::int64_t> extract_user_chart_ids_from_layout(const Json* layout);
// Rewrites, in place, references that are keys of `id_map` ("user_<old>" -> "user_<new>").
// Every Slideshow widget's list is written back as JSON text ("[]" when it did not parse).
void remap_user_chart_ids_in_layout(Json* layout, const Json& id_map);

// The download name: the dashboard's name made safe for a file name ("dashboard" when nothing
// is left), then ".vxdash.json".
std::string dashboard_package_file_name(const Json& dashboard);

}  // namespace vx::dashboards
