// The route guards on their own: who reaches the handler, and what the others are answered.
#include "app/users/route_guard.h"

#include "app/foundation/languages.h"
#include "platform/web/app.h"
#include "platform/web/context.h"
#include "platform/web/test_client.h"
#include "support/signed_in_client.h"
#include "users_test_support.h"

#include <gtest/gtest.h>

namespace vx::users::testing {
namespace {

// Expected texts are the Turkish ones, as the clients below never choose a language.
std::string text_of(const std::string& key) { return foundation::get_translator("tr")(key).get<std::string>(); }

// Every guarded route shares one handler, so the body "reached" shows that the guard let the
// request through, and any other answer is the guard's own.
TEST(RouteGuard, EachAccessLetsInWhomItNamesAndAnswersTheOthers) {
  web::AppConfig config;
  config.secret_key = "guard-test-secret";
  web::App app(config);
  // Login and dashboard are registered as plain routes because the refusals redirect there, and
  // to_endpoint names its target by endpoint.
  app.route("/login", {"GET"}, "login", [](web::Request&) { return web::text("login"); });
  app.route("/dashboard", {"GET"}, "dashboard", [](web::Request&) { return web::text("dashboard"); });
  const web::Handler reached = [](web::Request&) { return web::text("reached"); };
  app.route("/anyone", {"GET"}, "anyone", guarded(anyone(), reached));
  app.route("/page", {"GET"}, "page", guarded(signed_in_page(), reached));
  app.route("/admin_page", {"GET"}, "admin_page", guarded(admin_page(), reached));
  // Passing a refusal replaces the default one: a plain user still lands on the dashboard, but no
  // message is flashed.
  app.route("/quiet_admin_page", {"GET"}, "quiet_admin_page", guarded(admin_page(to_endpoint("dashboard")), reached));
  app.route("/api", {"GET"}, "api", guarded(signed_in_api(json_refusal("Session expired", 401)), reached));
  // The first refusal answers a visitor who is not signed in, the second a signed-in user who is
  // no administrator. The second is given no status and goes out as 200, so only success being
  // false marks it as refused.
  app.route("/admin_api", {"GET"}, "admin_api",
            guarded(admin_api(json_refusal("Unauthorized", 401), json_refusal_key("user_management.error_unauthorized")), reached));

  enum Who { nobody, user, admin };
  struct Case {
    const char* path;
    Who who;
    int status;
    const char* body_or_location;  // the body of a 200 or 401, the location of a 302
    bool flashed;                  // common.unauthorized_access waits in the session
  };
  // Kept in a named string because the table below stores just a pointer to its characters.
  const std::string unauthorized = "{\"message\":\"" + text_of("user_management.error_unauthorized") + "\",\"success\":false}";
  const Case cases[] = {
      {"/anyone", nobody, 200, "reached", false},
      {"/page", nobody, 302, "/login", false},
      {"/page", user, 200, "reached", false},
      {"/admin_page", nobody, 302, "/login", false},
      {"/admin_page", user, 302, "/dashboard", true},
      {"/admin_page", admin, 200, "reached", false},
      {"/quiet_admin_page", user, 302, "/dashboard", false},
      {"/api", nobody, 401, "{\"message\":\"Session expired\",\"success\":false}", false},
      {"/api", user, 200, "reached", false},
      {"/admin_api", nobody, 401, "{\"message\":\"Unauthorized\",\"success\":false}", false},
      {"/admin_api", user, 200, unauthorized.c_str(), false},
      {"/admin_api", admin, 200, "reached", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " as " + std::to_string(c.who));
    // A new client for each row keeps a sign-in or a waiting message from reaching the next one.
    web::TestClient client(app);
    if (c.who != nobody) test_support::sign_in_as(client, 3, "ayse", c.who == admin ? "admin" : "user");
    auto r = client.get(c.path);
    ASSERT_EQ(r.status(), c.status);
    // A body starting with a brace is compared as parsed JSON, so key order and spacing do not
    // matter.
    if (c.status == 302)
      EXPECT_EQ(r.location(), c.body_or_location);
    else if (c.body_or_location[0] == '{')
      EXPECT_EQ(r.json(), Json::parse(c.body_or_location));
    else
      EXPECT_EQ(r.body(), c.body_or_location);
    // The whole list is compared, so a row without a flash also fails if any message is waiting.
    const Json flashed = c.flashed ? Json::array({Json::array({"danger", text_of("common.unauthorized_access")})}) : Json::array();
    EXPECT_EQ(pending_flashes(client), flashed);
  }
}

}  // namespace
}  // namespace vx::users::testing
