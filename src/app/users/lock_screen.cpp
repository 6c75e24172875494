// Lock and unlock of the browser session; every password test goes through the user store.
#include "app/users/lock_screen.h"

#include "app/common/request_helpers.h"
#include "app/users/company_profile.h"
#include "app/users/current_user.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::users {

using common::answer;

// An account without a display name locks the session under "User".
web::Response lock_session(web::Request&) {
  set_session_locked(current_user().display_name.value_or("User"));
  return web::jsonify({{"success", true}});
}

// A missing password field, or an account without a code, skips the throttled check and gets the
// same answer as a wrong password. The lock is cleared only after a passed check.
web::Response unlock_session(web::Request& request) {
  const CurrentUser user = current_user();
  const std::string* password = common::posted_form(request).find("password");
  const std::optional<std::string> code = user.code_text();
  if (password && code) {
    const ThrottledCheck check = throttled_password_check(*code, session_origin(), [&] {
      Json users = load_users();
      auto it = users.find(*code);
      // A code no longer in the store fails the check here, before the iterator is dereferenced.
      return it != users.end() && verify_user_password(*it, Json(*password));
    });
    // Tested before the result, so an attempt held back gets 429 and the session stays locked.
    if (check.held_back) return answer(false, throttled_text(check.verdict), 429);
    if (check.passed) {
      clear_session_lock();
      return web::jsonify({{"success", true}});
    }
  }
  return answer(false, common::tr("common.password_wrong"));
}

// Reads the password from a JSON body, finds the record by id rather than by code, and leaves the
// session lock as it is.
web::Response verify_password(web::Request& request) {
  const CurrentUser user = current_user();
  const Json& body = request.get_json_object();
  auto it = body.find("password");
  // An absent, null or empty password ends here with 400, before the throttled check is reached.
  if (it == body.end() || !py::truthy(*it)) return web::jsonify({{"success", false}}, 400);
  const ThrottledCheck check = throttled_password_check(user.code_text().value_or(""), session_origin(), [&] {
    Json users = load_users();
    const Json* record = find_user_by_id(users, user.id.value_or(nullptr));
    return record && verify_user_password(*record, *it);
  });
  if (check.held_back) return answer(false, throttled_text(check.verdict), 429);
  if (check.passed) return web::jsonify({{"success", true}});
  return answer(false, common::tr("common.password_wrong"));
}

}  // namespace vx::users
