// The dashboard wizard's front door and the task status endpoints of the task registry.
#pragma once

#include "app/users/route_guard.h"
#include "platform/json/json.h"

namespace vx::ai {

// wizard_generate, get_task_status_api and list_active_tasks: administrators only; everyone
// else gets 401 with the translated refusal.
void register_wizard_routes(const users::ProvideHandler& provide);

// The request-flag rule: a boolean is itself; a text is true exactly when, trimmed and
// lower-cased, it is "yes", "true", "1" or "on"; anything else by its ordinary truth.
bool _truthy_request_flag(const vx::json::Json& value);

}  // namespace vx::ai
