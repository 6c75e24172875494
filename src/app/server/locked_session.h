// A locked session writes nothing until it is unlocked: while its lock screen is up, every request
// that would store or change something is refused before any handler runs, but the few that end
// the lock (unlocking, the password re-check, signing out). Reads answer as before.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

#include <optional>

namespace vx::server {

// The before-request check: nullopt to go on, or 403 "the session is locked" in the reader's
// language (the error page for a browser, JSON for a script) for a write (is_write) of a locked
// session.
std::optional<web::Response> refuse_while_locked(const web::Request& request);

}  // namespace vx::server
