// The home page redirect and the view-mode switch.
#include "app/server/home_routes.h"

#include "app/common/request_helpers.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::server {

namespace {
bool is_admin(const web::Session& s) {
  const vx::json::Json* role = s.find("role");
  return role && role->is_string() && role->get_ref<const std::string&>() == "admin";
}

bool views_as_user(const web::Session& s) {
  const vx::json::Json* v = s.find("view_as_user");
  return v && py::truthy(*v);
}
}  // namespace

using common::redirect_to;

web::Response index(web::Request&) {
  const web::Session& s = web::current_session();
  if (!s.contains("user_id")) return redirect_to("login");
  if (is_admin(s) && !views_as_user(s)) return redirect_to("admin_dashboard");
  return redirect_to("dashboard");
}

web::Response toggle_view_mode(web::Request&) {
  web::Session& s = web::current_session();
  if (!s.contains("user_id")) return redirect_to("login");
  if (!is_admin(s)) return redirect_to("dashboard");
  if (views_as_user(s)) {
    s.erase("view_as_user");
    return redirect_to("admin_dashboard");
  }
  s.set("view_as_user", true);
  return redirect_to("dashboard");
}

void register_home_handlers(HandlerRegistry& handlers) {
  handlers.set("index", index);
  handlers.set("toggle_view_mode", toggle_view_mode);
}

}  // namespace vx::server
