// Lock and unlock of the browser session; every password test goes through the user store.
#include "app/users/lock_screen.h"

#include "app/common/request_helpers.h"
#include "app/users/company_profile.h"
#include "app/users/user_store.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::users {

using common::answer;

web::Response lock_session(web::Request&) {
  auto& session = web::current_session();
  if (!session.contains("user_id")) return answer(false, "User not logged in");
  session.set("locked", true);
  session.set("locked_user_name", session.get("display_name", "User"));
  return web::jsonify({{"success", true}});
}

web::Response unlock_session(web::Request& request) {
  auto& session = web::current_session();
  if (!session.contains("user_id")) return answer(false, "Session expired");
  const std::string* password = request.form().find("password");
  const Json* code = session.find("user_code");
  if (password && code && code->is_string()) {
    Json users = load_users();
    auto it = users.find(code->get<std::string>());
    if (it != users.end() && verify_user_password(*it, Json(*password))) {
      session.set("locked", false);
      session.erase("locked_user_name");
      return web::jsonify({{"success", true}});
    }
  }
  return answer(false, "Invalid password");
}

web::Response verify_password(web::Request& request) {
  auto& session = web::current_session();
  if (!session.contains("user_id")) return answer(false, "Session expired", 401);
  const Json& body = request.get_json();
  if (!body.is_object()) throw std::runtime_error("verify_password: body is not an object");
  auto it = body.find("password");
  if (it == body.end() || !py::truthy(*it)) return web::jsonify({{"success", false}}, 400);
  Json users = load_users();
  const Json* record = find_user_by_id(users, session.get("user_id"));
  if (record && verify_user_password(*record, *it)) return web::jsonify({{"success", true}});
  return answer(false, "Incorrect password");
}

}  // namespace vx::users
