// User administration: the user list page and the add, update and delete actions.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::users {

web::Response user_management(web::Request& request);
web::Response add_user(web::Request& request);
web::Response update_user(web::Request& request);
web::Response delete_user(web::Request& request);

}  // namespace vx::users
