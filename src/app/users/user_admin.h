// User administration: the user list page, the add, update and delete actions, and the lift of
// a user's sign-in refusals.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::users {

web::Response user_management(web::Request& request);
web::Response add_user(web::Request& request);
web::Response update_user(web::Request& request);
web::Response delete_user(web::Request& request);
// Lets a user whose password checks were refused after many failures try again at once.
web::Response lift_sign_in_lock(web::Request& request);

}  // namespace vx::users
