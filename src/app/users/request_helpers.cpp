// The session's sign-in state.
#include "app/users/request_helpers.h"

#include "platform/web/context.h"

namespace vx::users {

// Reads both answers from the current session alone: the first needs only the key, the second an
// exact string.
bool signed_in() { return web::current_session().contains("user_id"); }

bool session_is_admin() {
  const vx::json::Json* role = web::current_session().find("role");
  return role && role->is_string() && role->get_ref<const std::string&>() == "admin";
}

}  // namespace vx::users
