// The refusal of a locked session's writes.
#include "app/server/locked_session.h"

#include "app/server/error_pages.h"
#include "app/server/origin_check.h"
#include "app/users/current_user.h"

#include <algorithm>
#include <string_view>

namespace vx::server {

namespace {
// What a locked session may still do: end its lock one way or the other.
constexpr std::string_view kWhileLocked[] = {"unlock_session", "verify_password", "logout"};
}  // namespace

std::optional<web::Response> refuse_while_locked(const web::Request& request) {
  if (!is_write(request)) return std::nullopt;
  const users::CurrentUser user = users::current_user();
  if (!user.signed_in() || !user.locked) return std::nullopt;
  if (std::find(std::begin(kWhileLocked), std::end(kWhileLocked), request.endpoint()) != std::end(kWhileLocked))
    return std::nullopt;
  return refusal_answer(403, "limits.session_locked");
}

}  // namespace vx::server
