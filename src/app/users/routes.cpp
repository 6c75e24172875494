// The endpoint names of the users area, their handlers and the access each one needs.
#include "app/users/routes.h"
#include "app/users/heavy_requests.h"

#include "app/users/admin_dashboard.h"
#include "app/users/company_page.h"
#include "app/users/company_setup.h"
#include "app/users/lock_screen.h"
#include "app/users/password_change.h"
#include "app/users/sign_in.h"
#include "app/users/user_admin.h"

namespace vx::users {

void register_users_routes(const ProvideHandler& provide) {
  provide("login", anyone(), login);
  provide("logout", anyone(), logout);
  provide("setup_company_public", anyone(), setup_company_public);
  provide("user_management", admin_page(), user_management);
  // The user actions send a visitor without a session to the sign-in page, like the page.
  const Access user_action = admin_api(to_sign_in(), json_refusal_key("user_management.error_unauthorized"));
  provide("add_user", user_action, add_user);
  provide("update_user", user_action, update_user);
  provide("delete_user", user_action, delete_user);
  // Lifting a lock is an administrator's alone: anyone else is refused with 403.
  provide("lift_sign_in_lock", admin_api(to_sign_in(), json_refusal_key("user_management.error_unauthorized", 403)),
          lift_sign_in_lock);
  provide("change_password", signed_in_api(json_refusal_key("password.sign_in_required")), change_password);
  provide("admin_dashboard", admin_page(), admin_dashboard);
  provide("company_profile", admin_page(), company_profile);
  provide("upload_logo", admin_api(json_refusal_key("common.api_sign_in_required", 401), json_refusal_key("common.api_admin_only", 401)), upload_logo);
  provide("lock_session", signed_in_api(json_refusal_key("common.api_sign_in_required")), lock_session);
  provide("unlock_session", signed_in_api(json_refusal_key("common.api_sign_in_required")), unlock_session);
  provide("verify_password", signed_in_api(json_refusal_key("common.api_sign_in_required", 401)), verify_password);
  provide("heavy_wait", signed_in_api(json_refusal_key("common.api_sign_in_required", 401)), heavy_wait);
}

}  // namespace vx::users
