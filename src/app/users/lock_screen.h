// The session lock screen's endpoints: lock, unlock with the password, and a password re-check.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::users {

web::Response lock_session(web::Request& request);
web::Response unlock_session(web::Request& request);
web::Response verify_password(web::Request& request);

}  // namespace vx::users
