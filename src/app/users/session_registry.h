// What the server remembers of sessions and users beyond the user store, in users_state.json:
// the sessions ended by a sign-out (so a copied cookie of them is refused until it would have
// expired anyway) and the highest user id ever given (so a deleted user's id is never given to
// the next user, and an old cookie never comes back with new rights).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::users {

// True when the session with this id was ended. Reads the file only when it changed.
bool session_ended(std::string_view session_id);
// Ends a session for `keep_for` (the longest a cookie of it stays valid). False when the file
// could not be written.
bool end_session(std::string_view session_id, std::chrono::seconds keep_for);

// The highest user id given so far (0 when none is recorded).
std::int64_t last_user_id();
// Records `id` as given; the record only grows.
bool note_user_id(std::int64_t id);

// A fresh session id: 32 random hexadecimal digits.
std::string new_session_id();

}  // namespace vx::users
