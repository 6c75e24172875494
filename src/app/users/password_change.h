// A signed-in user's change of their own password.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::users {

web::Response change_password(web::Request& request);

}  // namespace vx::users
