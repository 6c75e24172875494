// The data source route group: its rules in order, each handler behind its guard.
#include "data/sources/admin/routes.h"

#include "app/common/request_helpers.h"
#include "app/users/route_guard.h"
#include "data/sources/admin/handlers.h"
#include "platform/web/context.h"

namespace vx::sources::admin {
namespace {

using users::Access;

// The page: a flashed refusal and the dashboard, for visitors and users alike.
Access page_access() {
  // The refusal is a function, so the message is translated and flashed when a visitor is actually
  // turned away, in that visitor's language, and not while the routes are being built.
  const users::Refusal refuse = [] {
    web::flash(common::tr("common.unauthorized_access"), "danger");
    return common::redirect_to("dashboard");
  };
  // The same refusal serves both cases, so someone signed out and someone without the right are
  // answered alike.
  return users::admin_api(refuse, refuse);
}

// The actions that change connections: {"success": false, "message": ...} with 401.
Access action_access() {
  // Both cases share one message key and status, so a caller cannot tell from the reply which of
  // the two applied.
  return users::admin_api(users::json_refusal_key("common.unauthorized_access", 401),
                          users::json_refusal_key("common.unauthorized_access", 401));
}

// Everything else: {"error": ...} with 401.
Access plain_access() { return users::admin_api(users::api_signed_out(), users::api_not_admin()); }

}  // namespace

web::RouteGroup dataprovider_bp([[maybe_unused]] const web::Handler& unbuilt) {
  // The prefix is put before each rule, so the rule "/" below is the page at /datasource/.
  web::RouteGroup bp("dataprovider", "/datasource");
  // All the rules go through this helper, which wraps the handler in its guard. A new rule should
  // be added through it too, since calling bp.route directly would leave the handler without one.
  auto add = [&bp](const char* rule, const char* method, const char* endpoint, Access access, web::Handler handler) {
    bp.route(rule, {method}, endpoint, users::guarded(std::move(access), std::move(handler)));
  };
  add("/upload_db_file", "POST", "upload_db_file", plain_access(), upload_db_file);
  // This is the one rule whose access is further wrapped in reading_data; the others use one of
  // the three accesses above as it is.
  add("/get_file_schema", "POST", "get_file_schema", users::reading_data(plain_access()), get_file_schema);
  add("/", "GET", "db_config", page_access(), db_config);
  add("/save_connection", "POST", "save_connection_route", action_access(), save_connection_route);
  add("/auto_generate_etl", "POST", "auto_generate_etl", plain_access(), auto_generate_etl);
  add("/test_connection", "POST", "test_connection_route", action_access(), test_connection_route);
  add("/save_config", "POST", "save_config", action_access(), save_config);
  add("/get_connection_list/<provider>", "GET", "get_connection_list", plain_access(), get_connection_list);
  // The names in angle brackets must match those the handler asks view_arg for. A renamed part
  // would reach load_connection_route as empty text, and the connection would not be found.
  add("/load_connection/<provider>/<connection_id>", "GET", "load_connection_route", plain_access(), load_connection_route);
  add("/get_provider_form/<provider>", "GET", "get_provider_form", plain_access(), get_provider_form);
  add("/delete_connection", "POST", "delete_connection_route", action_access(), delete_connection_route);
  add("/set_default_connection", "POST", "set_default_connection_route", action_access(), set_default_connection_route);
  add("/get_subject_etls", "POST", "get_subject_etls", plain_access(), get_subject_etls);
  add("/validate_etl_update", "POST", "validate_etl_update", plain_access(), validate_etl_update);
  add("/update_etl", "POST", "update_etl", plain_access(), update_etl);
  return bp;
}

}  // namespace vx::sources::admin
