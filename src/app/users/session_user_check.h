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

namespace vx::users {

// The user record stored under a user code, or nullopt when there is none.
using UserLookup = std::function<std::optional<json::Json>(const std::string& user_code)>;

// The record under `user_code` in the user store as it is now (load_users).
std::optional<json::Json> stored_user(const std::string& user_code);

// For a session holding `user_id`: finds the record under the session's `user_code` whose `id`
// has the text form of that `user_id`. None: the session is cleared and the request goes on as
// not signed in. Found: the session's `role` becomes the record's ("user" when it has none).
// Requests of the in-process test client are exempt (their sessions are written by the suites).
// Always lets the request go on; a failing lookup fails the request.
std::optional<web::Response> recheck_session_user(web::Request& request, const UserLookup& find_user);

// The same as a before-request hook, to register right after the clock and language step; the
// lookup is the user store unless a test gives its own.
web::BeforeRequestHook session_user_recheck_hook(UserLookup find_user = stored_user);

}  // namespace vx::users
