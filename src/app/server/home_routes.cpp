// The home page redirect and the view-mode switch.
#include "app/server/home_routes.h"

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"

namespace vx::server {

using common::redirect_to;

web::Response index(web::Request&) {
  const users::CurrentUser user = users::current_user();
  if (user.is_admin() && !user.view_as_user) return redirect_to("admin_dashboard");
  return redirect_to("dashboard");
}

web::Response toggle_view_mode(web::Request&) {
  if (users::current_user().view_as_user) {
    users::set_view_as_user(false);
    return redirect_to("admin_dashboard");
  }
  users::set_view_as_user(true);
  return redirect_to("dashboard");
}

void register_home_handlers(HandlerRegistry& handlers) {
  handlers.provide("index", users::signed_in_page(), index);
  // A user who is not an administrator is sent to the dashboard without a message.
  handlers.provide("toggle_view_mode", users::admin_page(users::to_endpoint("dashboard")), toggle_view_mode);
}

}  // namespace vx::server
