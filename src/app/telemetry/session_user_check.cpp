// The per-request re-check of the session's user.
#include "app/telemetry/session_user_check.h"

#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::telemetry {

using json::Json;

// Returns nullopt on every path, so the request is always handled further; the outcome shows only
// in the session, which is kept, cleared or given a new role.
std::optional<web::Response> recheck_session_user(web::Request& request, const UserLookup& find_user) {
  if (request.from_test_client()) return std::nullopt;
  web::Session& session = web::current_session();
  const Json* user_id = session.find("user_id");
  if (!user_id) return std::nullopt;

  // Stays empty when the code is missing or not a text, or when there is no lookup; the session is
  // then cleared like that of an unknown user.
  std::optional<Json> record;
  const Json* user_code = session.find("user_code");
  if (user_code && user_code->is_string() && find_user) record = find_user(user_code->get<std::string>());

  bool same_user = false;
  if (record && record->is_object()) {
    const auto id = record->find("id");
    // Compared as texts, so an id of 7 matches a stored "7".
    same_user = id != record->end() && py::str(*id) == py::str(*user_id);
  }
  if (!same_user) {
    // The pointers found in the session above must not be used after this.
    session.clear();
    return std::nullopt;
  }
  const auto role_it = record->find("role");
  // A missing or null role counts as "user".
  Json role = role_it != record->end() && !role_it->is_null() ? *role_it : Json("user");
  const Json* current = session.find("role");
  // Written only when it changed, so an unchanged session is not re-sent.
  if (!current || *current != role) session.set("role", std::move(role));
  return std::nullopt;
}

web::BeforeRequestHook session_user_recheck_hook(UserLookup find_user) {
  return [find_user = std::move(find_user)](web::Request& request) {
    return recheck_session_user(request, find_user);
  };
}

}  // namespace vx::telemetry
