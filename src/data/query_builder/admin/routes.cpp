// The query builder route group: its rules in order, each handler behind its guard.
#include "data/query_builder/admin/routes.h"

#include "app/foundation/directories.h"
#include "app/users/route_guard.h"
#include "data/query_builder/admin/handlers.h"
#include "platform/web/context.h"
#include "platform/web/response.h"

#include <filesystem>

namespace vx::query_builder::admin {
namespace {

using users::Access;

// The page: "Bu sayfaya erişim izniniz yok!" flashed and the dashboard, for visitors and users
// alike.
Access page_access() {
  const users::Refusal refuse = [] {
    web::flash("Bu sayfaya erişim izniniz yok!", "danger");
    return web::redirect(web::url_for("dashboard"));
  };
  return users::admin_api(refuse, refuse);
}

// Every JSON endpoint: {"error": ...} with 401.
Access json_access() { return users::admin_api(users::api_signed_out(), users::api_not_admin()); }

}  // namespace

web::RouteGroup query_builder_bp([[maybe_unused]] const web::Handler& unbuilt) {
  const std::filesystem::path templates =
      std::filesystem::path(foundation::directories().RESOURCE_DIR) / "app" / "query_builder" / "templates";
  web::RouteGroup bp("query_builder", "/query_builder", templates);
  auto add = [&bp](const char* rule, const char* method, const char* endpoint, Access access, web::Handler handler) {
    bp.route(rule, {method}, endpoint, users::guarded(std::move(access), std::move(handler)));
  };
  add("/", "GET", "index", page_access(), index);
  add("/validate_update", "POST", "validate_update", json_access(), validate_update);
  add("/save_query", "POST", "save_query", json_access(), save_query);
  add("/list_queries", "GET", "list_queries", json_access(), list_queries);
  add("/load_query/<query_id>", "GET", "load_query", json_access(), load_query);
  add("/delete_query/<query_id>", "POST", "delete_query", json_access(), delete_query);
  add("/get_schema/<connection_id>", "GET", "get_schema", json_access(), get_schema);
  add("/execute", "POST", "execute", users::reading_data(json_access()), execute);
  return bp;
}

}  // namespace vx::query_builder::admin
