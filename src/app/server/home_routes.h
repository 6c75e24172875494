// The home page, which sends each visitor to sign-in or to their dashboard, and the
// administrator's switch between the administrator view and the user view.
#pragma once

#include "app/server/handler_registry.h"

namespace vx::server {

// GET "/": administrator in the administrator view -> admin_dashboard; everyone else ->
// dashboard.
web::Response index(web::Request& request);
// GET "/toggle_view_mode": flips the session's view_as_user.
web::Response toggle_view_mode(web::Request& request);

// Both behind their guards: no user -> login; toggle_view_mode for administrators only (others
// -> dashboard).
void register_home_handlers(HandlerRegistry& handlers);

}  // namespace vx::server
