// Route guards: the sign-in and administrator checks an endpoint needs, declared where its
// handler is provided and applied around it, so that handlers never repeat them. Pages send a
// visitor without a session to the sign-in page; JSON endpoints give the answer their own
// contract names.
#pragma once

#include "app/users/heavy_requests.h"
#include "platform/web/handlers.h"

#include <functional>
#include <string>
#include <string_view>

namespace vx::users {

// The answer given in place of the handler's.
using Refusal = std::function<web::Response()>;

struct Access {
  enum class Need { anyone, signed_in, admin };
  Need need = Need::anyone;
  // Nobody is signed in; empty: a redirect to the sign-in page.
  Refusal signed_out;
  // Need::admin and the role is not "admin"; empty: common.unauthorized_access flashed
  // ("danger") and a redirect to the dashboard.
  Refusal not_admin;
  // The endpoint reads datasets or runs statements: past the checks it runs inside a heavy-request
  // slot (heavy_requests.h), whose refusals it answers as `heavy_answer` says.
  bool reads_data = false;
  HeavyAnswer heavy_answer = HeavyAnswer::json;
  // How many rows the dataset it reads holds, told before it waits for a slot (a small one is a
  // short read); empty: not told, a long read.
  ReadRows read_rows;
};

// No check: the sign-in itself and the public pages.
Access anyone();
// Pages for every signed-in user.
Access signed_in_page();
// Pages for administrators; `not_admin` replaces the flash-and-dashboard answer.
Access admin_page(Refusal not_admin = {});
// JSON endpoints for every signed-in user, with their answer for a request without one.
Access signed_in_api(Refusal signed_out);
// JSON endpoints for administrators, with both answers.
Access admin_api(Refusal signed_out, Refusal not_admin);

// `access` for an endpoint that reads datasets or runs statements; `read_rows` tells the size of
// the dataset a request of it reads.
Access reading_data(Access access, HeavyAnswer answer = HeavyAnswer::json, ReadRows read_rows = {});
// The same for a JSON endpoint that tells the size of what it reads.
inline Access reading_data(Access access, ReadRows read_rows) {
  return reading_data(std::move(access), HeavyAnswer::json, std::move(read_rows));
}
// reading_data for a page: the refusals as HTML.
inline Access page_reading_data(Access access) { return reading_data(std::move(access), HeavyAnswer::page); }

// A redirect to the sign-in page (endpoint `login`).
Refusal to_sign_in();
// A redirect to `endpoint`.
Refusal to_endpoint(std::string endpoint);
// {"success": false, "message": message} with `status`.
Refusal json_refusal(std::string message, int status = 200);
// The same with the text of the translation key `key` in the request's language.
Refusal json_refusal_key(std::string key, int status = 200);
// 401 {"error": text} in the request's language, the answer of the JSON endpoints that name
// their refusal `error`: for a caller that is not signed in (or whose session has ended), and for
// a signed-in caller that is not an administrator.
Refusal api_signed_out();
Refusal api_not_admin();

// `handler` behind the checks of `access` (the handler itself for anyone()), inside a heavy-request
// slot when the access says it reads data.
web::Handler guarded(Access access, web::Handler handler);

// How an area hands its handlers to the main URL map: by endpoint name, each with its access.
using ProvideHandler = std::function<void(std::string_view endpoint, Access access, web::Handler handler)>;

}  // namespace vx::users
