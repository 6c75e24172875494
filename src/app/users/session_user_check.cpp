// The per-request re-check of the session's user.
#include "app/users/session_user_check.h"

#include "app/users/current_user.h"
#include "app/users/session_registry.h"
#include "app/users/user_store.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::users {

using json::Json;

// The record is copied out while the local shared pointer still holds the document, so the caller
// keeps a valid value even if the store loads a newer one afterwards.
std::optional<Json> stored_user(const std::string& user_code) {
  const std::shared_ptr<const Json> users = load_users_document();
  const auto it = users->find(user_code);
  if (it == users->end()) return std::nullopt;
  return *it;
}

bool ended_session(std::string_view session_id) { return session_ended(session_id); }

std::optional<web::Response> recheck_session_user(web::Request& request, const UserLookup& find_user,
                                                  const EndedSessionLookup& is_ended) {
  if (request.from_test_client()) return std::nullopt;
  web::Session& session = web::current_session();
  const CurrentUser user = current_user(session);
  if (!user.signed_in()) return std::nullopt;

  // The record stays empty when the session has no user code, when no lookup was given or when the
  // lookup finds nothing. All three end the session below.
  std::optional<Json> record;
  const std::optional<std::string> user_code = user.code_text();
  if (user_code && find_user) record = find_user(*user_code);

  bool same_user = false;
  if (record && record->is_object()) {
    const auto id = record->find("id");
    same_user = id != record->end() && py::str(*id) == py::str(*user.id);
  }
  // Ended on the server: by a password change since the session began, or by its sign-out.
  if (same_user && session_epoch_of(*record) != user.session_epoch) same_user = false;
  // Asked last and only of a session that is still valid, so the registry is not consulted for one
  // that ends anyway. A session without an id skips this question.
  if (same_user && user.session_id && is_ended && is_ended(*user.session_id)) same_user = false;
  if (!same_user) {
    end_user_session(session);
    return std::nullopt;
  }
  // From here on both the record and the user code are known to hold a value, because same_user
  // can only be true with both. The dereferences below rely on that.
  const auto role_it = record->find("role");
  set_session_role(session, role_it != record->end() && !role_it->is_null() ? *role_it : Json("user"));
  set_session_user_name(session, user_name_of(*record, *user_code));
  return std::nullopt;
}

web::BeforeRequestHook session_user_recheck_hook(UserLookup find_user, EndedSessionLookup is_ended) {
  // The hook owns both lookups, so they live as long as it does.
  return [find_user = std::move(find_user), is_ended = std::move(is_ended)](web::Request& request) {
    return recheck_session_user(request, find_user, is_ended);
  };
}

}  // namespace vx::users
