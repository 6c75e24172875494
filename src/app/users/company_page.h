// The administrator's company profile page and the logo upload.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::users {

web::Response company_profile(web::Request& request);
web::Response upload_logo(web::Request& request);

}  // namespace vx::users
