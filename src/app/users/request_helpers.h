// The session's sign-in state as the users handlers test it.
#pragma once

namespace vx::users {

// The session holds `user_id`.
bool signed_in();
// The session's `role` is exactly "admin".
bool session_is_admin();

}  // namespace vx::users
