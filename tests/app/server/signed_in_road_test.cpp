// The road of a signed-in browser request through the real application: the session is
// re-checked against the user store before the route's guard decides, so a cookie never carries
// more than the store grants now.
#include "server_test_support.h"

#include <gtest/gtest.h>

namespace vx::server::testing {
namespace {

TEST(SignedInRoad, TheGuardSeesTheUserAsTheStoreHoldsItNow) {
  TestApp t = make_app();
  const Json cookie_session = {{"user_id", 7}, {"user_code", "boss"}, {"role", "admin"}, {"display_name", "Acme"}};
  struct Case {
    const char* name;
    Json users;  // users.json
    int status;
    const char* location;
  } cases[] = {
      {"still an administrator", {{"boss", {{"id", 7}, {"role", "admin"}}}}, 200, ""},
      {"demoted since the cookie was made", {{"boss", {{"id", 7}, {"role", "user"}}}}, 302, "/dashboard"},
      {"deleted since", {{"other", {{"id", 8}, {"role", "admin"}}}}, 302, "/login"},
      {"code given to a new user", {{"boss", {{"id", 9}, {"role", "admin"}}}}, 302, "/login"},
  };
  const fs::path users_file = base_dir() / "config" / "users.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(users_file, c.users.dump());
    // As a browser sends it: the in-process test client's sessions are never re-checked.
    web::Request request("GET", "/admin_dashboard");
    request.remote_addr = "192.0.2.7";
    request.headers.add("Cookie", "session=" + t.app->session_cookie_value(web::Session(cookie_session, false)));
    web::Response r = t.app->handle(std::move(request));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.location(), c.location);
  }
  put_file(users_file, std::nullopt);
}

}  // namespace
}  // namespace vx::server::testing
