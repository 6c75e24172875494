// The re-check of the session's user against the user store on a small application: a browser's
// session follows the store, the in-process test client's session is left as the suite wrote it.
#include "app/users/session_user_check.h"

#include "app/users/current_user.h"
#include "platform/web/app.h"
#include "platform/web/context.h"
#include "platform/web/test_client.h"
#include "users_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::users::testing {
namespace {

// Json objects compared without regard to member order (answers come out sorted).
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

web::AppConfig test_config() {
  web::AppConfig config;
  config.secret_key = "users-check-test-secret";
  return config;
}

// The re-check registered as the server registers it, over a user store the test fills, and an
// after-request hook that notes the role the request's records are given (the operations log
// reads the session there).
struct CheckedApp {
  std::map<std::string, Json> users;  // the user store, by user code
  std::vector<Json> roles_after;
  web::App app{test_config()};

  CheckedApp() {
    app.before_request(session_user_recheck_hook([this](const std::string& code) -> std::optional<Json> {
      auto it = users.find(code);
      if (it == users.end()) return std::nullopt;
      return it->second;
    }));
    app.after_request([this](web::Response&) { roles_after.push_back(current_user().role.value_or("")); });
    app.route("/me", {"GET"}, "me", [](web::Request&) { return web::jsonify(web::current_session().data()); });
  }

  // A request as a browser sends it (not from the test client), carrying `session` in its cookie.
  web::Response browser_get(const std::string& target, const Json& session = nullptr) const {
    web::Request request("GET", target);
    request.remote_addr = "192.0.2.7";
    if (!session.is_null())
      request.headers.add("Cookie", "session=" + app.session_cookie_value(web::Session(session, false)));
    return app.handle(std::move(request));
  }
};

TEST(SessionUserCheck, TheSessionFollowsTheUserStore) {
  struct Case {
    const char* name;
    Json session;
    std::optional<Json> stored;  // the record under "ayse"
    Json expected;               // the session the handler sees
  };
  // The user's name as the user menu shows it follows the store too (the user code when the
  // record names no one). A session that ends keeps its language, as after a sign-out.
  const Json signed_in = {{"user_id", 5}, {"user_code", "ayse"}, {"role", "admin"}, {"lang", "en"}, {"user_name", "ayse"}};
  Json renamed = signed_in;
  renamed["user_name"] = "Ayşe Yılmaz";
  const Json signed_out = {{"lang", "en"}, {"lang_from_sign_out", true}};
  const Case cases[] = {
      {"unchanged", signed_in, Json{{"id", 5}, {"role", "admin"}}, signed_in},
      {"demoted", signed_in, Json{{"id", 5}, {"role", "user"}},
       {{"user_id", 5}, {"user_code", "ayse"}, {"role", "user"}, {"lang", "en"}, {"user_name", "ayse"}}},
      {"record without role", signed_in, Json{{"id", "5"}},
       {{"user_id", 5}, {"user_code", "ayse"}, {"role", "user"}, {"lang", "en"}, {"user_name", "ayse"}}},
      {"promoted, id compared as text", {{"user_id", "5"}, {"user_code", "ayse"}, {"role", "user"}},
       Json{{"id", 5}, {"role", "admin"}}, {{"user_id", "5"}, {"user_code", "ayse"}, {"role", "admin"}, {"user_name", "ayse"}}},
      {"renamed", signed_in, Json{{"id", 5}, {"role", "admin"}, {"display_name", "Ayşe Yılmaz"}}, renamed},
      {"a blank name", renamed, Json{{"id", 5}, {"role", "admin"}, {"display_name", "  "}}, signed_in},
      {"deleted", signed_in, std::nullopt, signed_out},
      {"code now held by another id", signed_in, Json{{"id", 6}, {"role", "admin"}}, signed_out},
      {"password changed elsewhere", signed_in, Json{{"id", 5}, {"role", "admin"}, {"session_epoch", 1}}, signed_out},
      {"no user code in the session", {{"user_id", 5}, {"role", "admin"}}, Json{{"id", 5}}, Json::object()},
      {"not signed in", {{"lang", "tr"}}, std::nullopt, {{"lang", "tr"}}},
  };
  for (const Case& c : cases) {
    CheckedApp h;
    if (c.stored) h.users["ayse"] = *c.stored;
    auto answer = h.browser_get("/me", c.session);
    EXPECT_EQ(unordered(Json::parse(answer.body)), unordered(c.expected)) << c.name;
    // The request's records describe the session as the handler saw it.
    EXPECT_EQ(h.roles_after.at(0), c.expected.value("role", "")) << c.name;
  }
}

TEST(SessionUserCheck, TestClientRequestsAreExempt) {
  CheckedApp h;  // the user store is empty: a browser's session would be cleared
  web::TestClient client(h.app);
  client.session_transaction([](web::Session& s) {
    s.set("user_id", 9);
    s.set("user_code", "suite");
    s.set("role", "admin");
  });
  EXPECT_EQ(unordered(client.get("/me").json()),
            unordered(Json{{"user_id", 9}, {"user_code", "suite"}, {"role", "admin"}}));
}

}  // namespace
}  // namespace vx::users::testing
