// The sign-in page with the password-expiry rule, and sign-out.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::users {

web::Response login(web::Request& request);
web::Response logout(web::Request& request);

}  // namespace vx::users
