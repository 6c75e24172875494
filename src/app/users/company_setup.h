// The public first-run setup: the company's name and e-mail, authorised by the password of the
// account "admin".
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::users {

web::Response setup_company_public(web::Request& request);

}  // namespace vx::users
