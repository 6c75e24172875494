/*
 * Builds the route group and pairs each handler with the guard that decides who reaches it. A
 * request passes the guard first, and the handler runs only if the guard lets it through. The page
 * refuses with a flash message and a redirect, while the API routes refuse with the shared API
 * answers. Plug-in listing and enrichment suggestions need only a signed-in user; the other routes
 * need an admin.
 */
#include "datastudio/routes.h"

#include "app/foundation/directories.h"
#include "app/users/route_guard.h"
#include "datastudio/handlers.h"
#include "datastudio/session_file.h"
#include "platform/web/context.h"
#include "platform/web/response.h"

#include <filesystem>

namespace vx::datastudio {
namespace {

using users::Access;

// The first call yields the refusal and the second runs it, which gives a plain function that can
// be passed as a refusal itself.
web::Response unauthorized() { return users::api_signed_out()(); }

// The page: "Bu sayfaya erişim izniniz yok!" flashed and the dashboard, for visitors and users.
Access page_access() {
  const users::Refusal refuse = [] {
    web::flash("Bu sayfaya erişim izniniz yok!", "danger");
    return web::redirect(web::url_for("dashboard"));
  };
  // The same refusal is given for both cases, so a visitor and a signed-in user who is not an
  // admin end up on the dashboard alike.
  return users::admin_api(refuse, refuse);
}

Access admin_json() { return users::admin_api(unauthorized, users::api_not_admin()); }
Access signed_in_json() { return users::signed_in_api(unauthorized); }

}  // namespace

web::RouteGroup datastudio_bp() {
  const std::filesystem::path templates =
      std::filesystem::path(foundation::directories().RESOURCE_DIR) / "app" / "datastudio" / "templates";
  // Called for its side effect, creating the folder; the returned path is not needed here.
  temp_dir();
  web::RouteGroup bp("datastudio", "/datastudio", templates);
  auto add = [&bp](const char* rule, const char* method, const char* endpoint, Access access, web::Handler handler) {
    bp.route(rule, {method}, endpoint, users::guarded(std::move(access), std::move(handler)));
  };
  add("/api/enrichment_suggestions", "POST", "get_enrichment_suggestions", signed_in_json(), get_enrichment_suggestions);
  add("/api/plugins", "GET", "list_plugins_api", signed_in_json(), list_plugins_api);
  add("/save_dataset", "POST", "save_dataset", admin_json(), save_dataset);
  add("/", "GET", "index", page_access(), index);
  // The name in angle brackets is the key the handler gives to view_arg, so the two must be
  // changed together.
  add("/load_source/<query_id>", "POST", "load_source", users::reading_data(admin_json()), load_source);
  add("/apply_steps", "POST", "apply_steps", users::reading_data(admin_json()), apply_steps);
  add("/load_etl_dataset/<etl_id>", "POST", "load_etl_dataset", users::reading_data(admin_json()), load_etl_dataset);
  add("/etl_semantic_model/<etl_id>", "GET", "get_etl_semantic_model", admin_json(), get_etl_semantic_model);
  add("/etl_semantic_model/<etl_id>", "POST", "save_etl_semantic_model", admin_json(), save_etl_semantic_model);
  add("/refresh_etl_dataset/<etl_id>", "POST", "refresh_etl_dataset", admin_json(), refresh_etl_dataset);
  add("/etl_ai_policy/<etl_id>", "GET", "get_etl_ai_policy", admin_json(), get_etl_ai_policy);
  add("/etl_ai_policy/<etl_id>", "POST", "save_etl_ai_policy", admin_json(), save_etl_ai_policy);
  add("/update_etl_dataset/<etl_id>", "POST", "update_etl_dataset", admin_json(), update_etl_dataset);
  add("/delete_etl_dataset/<etl_id>", "POST", "delete_etl_dataset", admin_json(), delete_etl_dataset);
  add("/export_dataset/<etl_id>", "POST", "export_dataset", users::reading_data(admin_json()), export_dataset);
  return bp;
}

}  // namespace vx::datastudio
