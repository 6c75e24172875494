// The users area's handlers by endpoint name, for the main URL map.
#pragma once

#include "app/users/route_guard.h"

namespace vx::users {

// Hands every handler of the area to `provide` under its endpoint name, with its access: login,
// logout, setup_company_public, user_management, add_user, update_user, delete_user,
// change_password, admin_dashboard, company_profile, upload_logo, lock_session, unlock_session,
// verify_password.
void register_users_routes(const ProvideHandler& provide);

}  // namespace vx::users
