// The route guards.
#include "app/users/route_guard.h"

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "platform/web/context.h"

namespace vx::users {

namespace {

// Builds access rules and wraps handlers in them. The factory functions fill an Access with its
// need and its refusals, which are closures run only when a request is turned away; guarded then
// combines that Access with a handler. An empty refusal selects a default redirect.
web::Response unauthorized_to_dashboard() {
  web::flash(common::tr("common.unauthorized_access"), "danger");
  return common::redirect_to("dashboard");
}

}  // namespace

Access anyone() { return {}; }

Access signed_in_page() { return signed_in_api({}); }

Access admin_page(Refusal not_admin) { return admin_api({}, std::move(not_admin)); }

Access signed_in_api(Refusal signed_out) {
  Access access;
  access.need = Access::Need::signed_in;
  access.signed_out = std::move(signed_out);
  return access;
}

Access admin_api(Refusal signed_out, Refusal not_admin) {
  Access access;
  access.need = Access::Need::admin;
  access.signed_out = std::move(signed_out);
  access.not_admin = std::move(not_admin);
  return access;
}

Access reading_data(Access access, HeavyAnswer answer, ReadRows read_rows) {
  access.reads_data = true;
  access.heavy_answer = answer;
  access.read_rows = std::move(read_rows);
  return access;
}

Refusal to_sign_in() { return to_endpoint("login"); }

Refusal to_endpoint(std::string endpoint) {
  return [endpoint = std::move(endpoint)] { return common::redirect_to(endpoint); };
}

Refusal json_refusal(std::string message, int status) {
  return [message = std::move(message), status] { return common::answer(false, message, status); };
}

// Keeps the key and translates it when the refusal runs, since the language depends on the
// request; json_refusal sends its text unchanged.
Refusal json_refusal_key(std::string key, int status) {
  return [key = std::move(key), status] { return common::answer(false, common::tr(key), status); };
}

Refusal api_signed_out() {
  return [] { return web::jsonify(vx::json::Json{{"error", common::tr("common.api_sign_in_required")}}, 401); };
}

Refusal api_not_admin() {
  return [] { return web::jsonify(vx::json::Json{{"error", common::tr("common.api_admin_only")}}, 401); };
}

web::Handler guarded(Access access, web::Handler handler) {
  // Wrapped before the checks are added, so a refused request never waits for a heavy slot. For
  // anyone() the slot wrapper alone is returned.
  if (access.reads_data)
    handler = within_heavy_slot(std::move(handler), access.heavy_answer, access.read_rows);
  if (access.need == Access::Need::anyone) return handler;
  return [access = std::move(access), handler = std::move(handler)](web::Request& request) -> web::Response {
    const CurrentUser user = current_user();
    // Sign-in is tested before the role, so a visitor without a session gets signed_out even on an
    // administrator's endpoint.
    if (!user.signed_in()) return access.signed_out ? access.signed_out() : common::redirect_to("login");
    if (access.need == Access::Need::admin && !user.is_admin())
      return access.not_admin ? access.not_admin() : unauthorized_to_dashboard();
    return handler(request);
  };
}

}  // namespace vx::users
