// The endpoint names of the users area and their handlers.
#include "app/users/routes.h"

#include "app/users/admin_dashboard.h"
#include "app/users/company_page.h"
#include "app/users/company_setup.h"
#include "app/users/lock_screen.h"
#include "app/users/password_change.h"
#include "app/users/sign_in.h"
#include "app/users/user_admin.h"

namespace vx::users {

void register_users_routes(const ProvideHandler& provide) {
  provide("login", login);
  provide("logout", logout);
  provide("setup_company_public", setup_company_public);
  provide("user_management", user_management);
  provide("add_user", add_user);
  provide("update_user", update_user);
  provide("delete_user", delete_user);
  provide("change_password", change_password);
  provide("admin_dashboard", admin_dashboard);
  provide("company_profile", company_profile);
  provide("upload_logo", upload_logo);
  provide("lock_session", lock_session);
  provide("unlock_session", unlock_session);
  provide("verify_password", verify_password);
}

}  // namespace vx::users
