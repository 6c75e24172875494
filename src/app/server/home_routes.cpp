// The home page redirect and the view-mode switch.
#include "app/server/home_routes.h"

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"

namespace vx::server {

using common::redirect_to;

web::Response index(web::Request&) {
  const users::CurrentUser user = users::current_user();
  if (!user.signed_in()) return redirect_to("login");
  if (user.is_admin() && !user.view_as_user) return redirect_to("admin_dashboard");
  return redirect_to("dashboard");
}

web::Response toggle_view_mode(web::Request&) {
  const users::CurrentUser user = users::current_user();
  if (!user.signed_in()) return redirect_to("login");
  if (!user.is_admin()) return redirect_to("dashboard");
  if (user.view_as_user) {
    users::set_view_as_user(false);
    return redirect_to("admin_dashboard");
  }
  users::set_view_as_user(true);
  return redirect_to("dashboard");
}

void register_home_handlers(HandlerRegistry& handlers) {
  handlers.set("index", index);
  handlers.set("toggle_view_mode", toggle_view_mode);
}

}  // namespace vx::server
