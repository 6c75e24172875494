// The home page redirect and the administrator's view-mode switch.
#include "server_test_support.h"

#include <gtest/gtest.h>

namespace vx::server::testing {
namespace {

// Pairs a starting session with what the home page and the switch must do to it. The rows run
// against one app, each with a fresh client, and ask for the home page first and the switch
// second, so the switch relies on the home page leaving the session as it was.
struct HomeCase {
  const char* name;
  const char* session;  // JSON object
  const char* index_to;
  const char* toggle_to;
  // "absent" is not JSON, so it is compared as text before the value is parsed.
  const char* view_as_user_after;  // JSON, "absent" when the key is gone
};

TEST(Home, IndexAndToggleRedirects) {
  // The switch acts for the exact role "admin": a stray flag on a user stays, and "Admin" is
  // treated as a user. A false flag counts as no flag, so switching writes true; a true flag is
  // removed, not set to false.
  const HomeCase cases[] = {
      {"no session", "{}", "/login", "/login", "absent"},
      {"session without user", R"({"role": "admin", "lang": "en"})", "/login", "/login", "absent"},
      {"user", R"({"user_id": 4, "role": "user"})", "/dashboard", "/dashboard", "absent"},
      {"user without role", R"({"user_id": 4})", "/dashboard", "/dashboard", "absent"},
      {"user with a stray view flag", R"({"user_id": 4, "view_as_user": true})", "/dashboard", "/dashboard", "true"},
      {"admin", R"({"user_id": 1, "role": "admin"})", "/admin_dashboard", "/dashboard", "true"},
      {"admin as user", R"({"user_id": 1, "role": "admin", "view_as_user": true})", "/dashboard", "/admin_dashboard",
       "absent"},
      {"admin with a false flag", R"({"user_id": 1, "role": "admin", "view_as_user": false})", "/admin_dashboard",
       "/dashboard", "true"},
      {"role in capitals", R"({"user_id": 1, "role": "Admin"})", "/dashboard", "/dashboard", "absent"},
  };
  TestApp t = make_app();
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Json session = vx::json::loads(c.session);
    web::TestClient client(*t.app);
    // Replaces the whole session, so it holds exactly the row's keys.
    client.session_transaction([&](web::Session& s) { s.mutable_data() = session; });

    web::TestResponse home = client.get("/");
    EXPECT_EQ(home.status(), 302);
    EXPECT_EQ(home.location(), c.index_to);
    EXPECT_EQ(client.session(), session) << "the home page changed the session";

    web::TestResponse toggle = client.get("/toggle_view_mode");
    EXPECT_EQ(toggle.status(), 302);
    EXPECT_EQ(toggle.location(), c.toggle_to);
    Json after = client.session();
    if (std::string(c.view_as_user_after) == "absent") {
      EXPECT_FALSE(after.contains("view_as_user"));
    } else {
      EXPECT_EQ(after["view_as_user"], vx::json::loads(c.view_as_user_after));
    }
  }
}

TEST(Home, AnAdministratorFlipsBetweenTheTwoViews) {
  TestApp t = make_app();
  web::TestClient client(*t.app);
  client.session_transaction([](web::Session& s) {
    s.set("user_id", 1);
    s.set("role", "admin");
  });
  // The client keeps its session between rounds: no flag gives the admin page, the first switch
  // sets the flag, the second removes it.
  const char* expected[] = {"/admin_dashboard", "/dashboard", "/admin_dashboard"};
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(client.get("/").location(), expected[round]) << "round " << round;
    client.get("/toggle_view_mode");
  }
}

}  // namespace
}  // namespace vx::server::testing
