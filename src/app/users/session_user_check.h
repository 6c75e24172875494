// The re-check of the session's user against the user store on every request, so that a deleted
// or demoted user's cookie loses its rights at the next request (and an old cookie never acts
// for a later user given the same id).
#pragma once

#include "platform/json/json.h"
#include "platform/web/handlers.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::users {

// The user record stored under a user code, or nullopt when there is none.
using UserLookup = std::function<std::optional<json::Json>(const std::string& user_code)>;

// Whether the session with this id was ended on the server (sign-out).
using EndedSessionLookup = std::function<bool(std::string_view session_id)>;

// The record under `user_code` in the user store as it is now (load_users).
std::optional<json::Json> stored_user(const std::string& user_code);
// session_ended of the session registry.
bool ended_session(std::string_view session_id);

// For a session holding `user_id`: finds the record under the session's `user_code` whose `id`
// has the text form of that `user_id`. The session has ended when there is none, when the
// record's `session_epoch` differs from the session's (a password change since), or when its
// `session_id` was ended by a sign-out: it is then cleared and the request goes on as not signed
// in. Otherwise the session's `role` becomes the record's ("user" when it has none).
// Requests of the in-process test client are exempt (their sessions are written by the suites).
// Always lets the request go on; a failing lookup fails the request.
std::optional<web::Response> recheck_session_user(web::Request& request, const UserLookup& find_user,
                                                  const EndedSessionLookup& is_ended = ended_session);

// The same as a before-request hook, to register right after the clock and language step; the
// lookups are the user store and the session registry unless a test gives its own.
web::BeforeRequestHook session_user_recheck_hook(UserLookup find_user = stored_user,
                                                 EndedSessionLookup is_ended = ended_session);

}  // namespace vx::users
