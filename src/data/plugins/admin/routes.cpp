// The plug-in page, the activation switch and the plug-in list.
#include "data/plugins/admin/routes.h"

#include "app/common/request_helpers.h"
#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/users/route_guard.h"
#include "data/plugins/plugins.h"
#include "platform/py/str.h"
#include "platform/web/context.h"
#include "platform/web/response.h"

#include <algorithm>
#include <filesystem>

namespace vx::plugins::admin {
namespace {

using users::Access;

constexpr const char* kProfile = "company_profile.json";

web::Response unauthorized() { return users::api_signed_out()(); }

Json records(const std::vector<PluginInfo>& found) {
  Json out = Json::array();
  for (const PluginInfo& p : found) out.push_back(p.record);
  return out;
}

web::Response index(web::Request&) {
  const std::vector<PluginInfo> found = get_plugins();
  Json plugins = Json::array();
  for (const PluginInfo& p : found) {
    Json r = p.record;
    r["class"] = p.class_name;
    plugins.push_back(std::move(r));
  }
  return web::html(web::render_template("plugin_manager.html", Json{{"plugins", plugins}, {"plugins_json", records(found)}}));
}

web::Response list_plugins(web::Request&) { return web::jsonify(records(get_plugins())); }

// The ids a list holds before its first switch: every plug-in ("active"), or those marked for
// automatic use ("auto_etl").
Json seed(const std::string& field) {
  Json ids = Json::array();
  for (const PluginInfo& p : get_plugins())
    if (field == "active" || py::truthy(p.record["run_on_auto_etl"])) ids.push_back(p.id());
  return ids;
}

web::Response toggle_plugin(web::Request& request) {
  const Json& body = request.get_json();
  if (!body.is_object()) return web::jsonify(Json{{"error", common::tr("common.body_must_be_object")}}, 400);
  const Json plugin_id = body.value("plugin_id", Json(nullptr));
  if (!py::truthy(plugin_id)) return web::jsonify(Json{{"error", common::tr("plugin_manager.missing_plugin_id")}}, 400);
  const bool is_active = py::truthy(body.value("is_active", Json(nullptr)));
  const Json field_value = body.contains("field") ? body["field"] : Json("active");
  const std::string field = field_value == Json("active") ? "active" : field_value == Json("auto_etl") ? "auto_etl" : "";
  const std::string key = field == "active" ? "active_plugins" : "auto_etl_plugins";

  // Discovery runs outside the file's lock; the seed is used only when the list is still absent.
  std::optional<Json> seeded;
  if (!field.empty()) {
    const Json profile = foundation::load_config_json(kProfile, Json::object());
    if (!profile.is_object() || !profile.contains(key)) seeded = seed(field);
  }
  const bool saved = foundation::update_config_json(
      kProfile,
      [&](Json& profile) {
        if (!profile.is_object()) profile = Json::object();
        if (field.empty()) return;
        if (!profile.contains(key)) profile[key] = seeded ? *seeded : seed(field);
        Json& list = profile[key];
        if (!list.is_array()) list = Json::array();
        auto it = std::find(list.begin(), list.end(), plugin_id);
        if (is_active && it == list.end()) list.push_back(plugin_id);
        if (!is_active && it != list.end()) list.erase(it);
      },
      Json::object());
  if (!saved) return web::jsonify(Json{{"error", common::tr("common.save_failed")}}, 500);
  return web::jsonify(Json{{"success", true}, {"message", common::tr("plugin_manager.status_updated")}});
}

}  // namespace

web::RouteGroup plugin_manager_bp() {
  const std::filesystem::path templates =
      std::filesystem::path(foundation::directories().RESOURCE_DIR) / "app" / "plugin_manager" / "templates";
  web::RouteGroup bp("plugin_manager", "", templates);
  const users::Refusal page_refusal = [] {
    web::flash("Bu sayfaya erişim izniniz yok!", "danger");
    return web::redirect(web::url_for("dashboard"));
  };
  bp.route("/admin/plugins", {"GET"}, "index", users::guarded(users::admin_api(page_refusal, page_refusal), index));
  bp.route("/api/plugins/toggle", {"POST"}, "toggle_plugin",
           users::guarded(users::admin_api(unauthorized, users::api_not_admin()), toggle_plugin));
  bp.route("/api/plugins", {"GET"}, "list_plugins", users::guarded(users::signed_in_api(unauthorized), list_plugins));
  return bp;
}

}  // namespace vx::plugins::admin
