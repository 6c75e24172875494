// The SMTP settings page (/smtp_config) and the test mail (/test_smtp), for administrators.
#pragma once

#include "app/users/route_guard.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::delivery {

web::Response smtp_config(web::Request& request);
web::Response test_smtp(web::Request& request);

// Hands both handlers with their guards to the main URL map.
void register_delivery_routes(const users::ProvideHandler& provide);

}  // namespace vx::delivery
