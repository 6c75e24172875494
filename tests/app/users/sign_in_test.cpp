// Sign-in, sign-out and the first-run setup through the test client.
#include "users_test_support.h"

#include "app/foundation/languages.h"
#include "app/users/local_dates.h"
#include "app/users/user_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vx::users::testing {
namespace {

// Drives the sign-in page, sign-out and the company setup form through the in-process test client,
// over config files that the fixture resets. The tests seed a profile and users, send a request,
// then read back the redirect, the pending flashes, the session or the files. Some loops reset and
// reseed the installation under an app that is already built, so their rows hold only if requests
// see the profile and users of the moment. Expected messages come from the Turkish translator.
std::string text_of(const std::string& key) { return foundation::get_translator("tr")(key).get<std::string>(); }

// Steps back in units of 86400 seconds and formats the local date. A negative count goes forward:
// days_ago(-3) is a date three days ahead. The buffer needs 11 bytes, ten for the date and one for
// the terminator.
std::string days_ago(int days) {
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_installation();
    app = make_users_app();
  }
  void set_profile(const Json& profile) { put_config_json("company_profile.json", profile); }
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
  // on.
  void set_users(const Json& users) { ASSERT_TRUE(save_users(users)); }
  // The redirect is not followed, so callers can check the 302 and its location.
  web::TestResponse sign_in(web::TestClient& client, const std::string& code, const std::string& password) {
    return client.post("/login", form({{"user_code", code}, {"password", password}}));
  }
  std::unique_ptr<web::App> app;
};

TEST_F(SignInTest, PageValuesAndSetupWarningFollowTheProfile) {
  struct Case {
    Json profile;
    Json users;  // null: no users.json
    bool setup_required, can_login, warned;
  } cases[] = {
      {{{"name", "Acme"}, {"email", ""}}, nullptr, true, false, true},
      {{{"name", "Acme"}, {"email", "a@b.c"}}, nullptr, false, true, false},
      {{{"name", "Acme"}, {"email", "   "}}, Json::object(), true, false, false},
      {{{"name", "Acme"}, {"email", "a@b.c"}}, {{"u", {{"id", 1}}}}, false, true, false},
  };
  for (const auto& c : cases) {
    // Removes what the row before saved, so a row with null users runs without a users.json
    // wherever it stands in the table.
    reset_installation();
    set_profile(c.profile);
    if (!c.users.is_null()) set_users(c.users);
    web::TestClient client(*app);
    auto r = client.get("/login");
    ASSERT_EQ(r.status(), 200);
    // The test app answers a page as JSON holding the template name and its context, so values are
    // compared without parsing HTML.
    Json page = r.json();
    EXPECT_EQ(page["template"], "login.html");
    EXPECT_EQ(page["context"]["setup_required"], c.setup_required) << c.profile.dump() << page.dump();
    EXPECT_EQ(page["context"]["can_login"], c.can_login) << c.profile.dump();
    EXPECT_EQ(page["context"]["company_profile"]["name"], "Acme");
    // A flash is a pair of category and text; an empty array means that none is pending.
    Json expected = c.warned ? Json::array({Json::array({"warning", text_of("login.setup_warning")})}) : Json::array();
    EXPECT_EQ(pending_flashes(client), expected);
    EXPECT_FALSE(client.session().contains("user_id"));
  }
}

TEST_F(SignInTest, WrongCredentialsAreOneMessageAndChangeNothing) {
  set_profile({{"name", "Acme"}, {"email", "a@b.c"}});
  set_users({{"ayse", {{"id", 4}, {"password", hash_user_password("Doğru-1")}, {"last_password_change", local_today()}}}});
  // Both the code and the password are case-sensitive, hence "Ayse" and "doğru-1" fail. The last
  // pair leaves the password field out of the form, while "" sends it empty; both must end in the
  // same message as an unknown code.
  const std::pair<std::string, std::optional<std::string>> attempts[] = {
      {"Ayse", "Doğru-1"}, {"ayse", "doğru-1"}, {"ayse", ""}, {"nobody", "Doğru-1"}, {"ayse", std::nullopt}};
  for (const auto& [code, password] : attempts) {
    web::TestClient client(*app);
    client.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
    web::TestRequestOptions options = form({{"user_code", code}});
    if (password) options.form->add("password", *password);
    auto r = client.post("/login", options);
    EXPECT_EQ(r.status(), 200) << code;
    EXPECT_EQ(r.json()["template"], "login.html");
    // Reading the pending flashes leaves them in the session, which the count of two below relies
    // on.
    EXPECT_EQ(pending_flashes(client), Json::array({Json::array({"danger", text_of("login.credentials_error")})}));
    EXPECT_EQ(client.session().size(), 2u) << client.session().dump();  // lang and the flash only
  }
}

TEST_F(SignInTest, SuccessWritesTheSessionKeysAndRedirectsByRole) {
  set_profile({{"name", "Acme A.Ş."}, {"email", "a@b.c"}});
  // Changed today, neither password is due, so sign-in has no reason of its own to set
  // password_expired. "plain" has no role or customer name, to exercise the fallbacks.
  set_users({{"boss", {{"id", 7}, {"customer_name", "BossCo"}, {"password", "boss-pass"}, {"role", "admin"},
                       {"last_password_change", local_today()}}},
             {"plain", {{"id", 8}, {"password", "plain-pass"}, {"last_password_change", local_today()}}}});
  {
    web::TestClient client(*app);
    // Leftovers from before the sign-in: view_as_user must be dropped, the other two must survive.
    client.session_transaction([](web::Session& s) {
      s.set("view_as_user", true);
      s.set("lang", "en");
      s.set("password_expired", true);
    });
    auto r = sign_in(client, "boss", "boss-pass");
    EXPECT_EQ(r.status(), 302);
    EXPECT_EQ(r.location(), "/admin_dashboard");
    Json s = client.session();
    EXPECT_EQ(s["user_id"], 7);
    EXPECT_EQ(s["user_code"], "boss");
    EXPECT_EQ(s["customer_name"], "BossCo");
    EXPECT_EQ(s["role"], "admin");
    EXPECT_EQ(s["display_name"], "Acme A.Ş.");
    EXPECT_FALSE(s.contains("view_as_user"));
    EXPECT_EQ(s["lang"], "en");
    EXPECT_EQ(s["password_expired"], true);  // an earlier mark stays
    // Looks through every value, so the password is found under whatever key it might be stored.
    for (const auto& [k, v] : s.items()) EXPECT_THAT(v.dump(), ::testing::Not(::testing::HasSubstr("boss-pass")));

    auto out = client.get("/logout");
    EXPECT_EQ(out.location(), "/login");
    // Every key goes but the language, which the sign-in page that follows speaks.
    EXPECT_EQ(client.session(), (Json{{"lang", "en"}, {"lang_from_sign_out", true}}));
  }
  {
    web::TestClient client(*app);
    auto r = sign_in(client, "plain", "plain-pass");
    EXPECT_EQ(r.location(), "/dashboard");
    // The fallbacks: a missing role becomes "user" and a missing customer name becomes the user
    // code.
    EXPECT_EQ(client.session()["role"], "user");
    EXPECT_EQ(client.session()["customer_name"], "plain");
  }
  // A profile without a name gives "Firma"; an empty name stays empty.
  set_profile({{"email", "a@b.c"}});
  web::TestClient nameless(*app);
  sign_in(nameless, "plain", "plain-pass");
  EXPECT_EQ(nameless.session()["display_name"], "Firma");
}

TEST_F(SignInTest, PasswordExpiryFollowsThePolicyPeriod) {
  struct Case {
    int period;
    Json last_change;
    bool expired;
  } cases[] = {
      {90, days_ago(90), false}, {90, days_ago(91), true},  {0, days_ago(0), false}, {0, days_ago(1), true},
      {-1, days_ago(0), true},   {0, days_ago(-3), false}, {90, "2024-01-05T10:00:00", false},
  };
  for (const auto& c : cases) {
    reset_installation();
    set_profile({{"name", "Acme"}, {"email", "a@b.c"}, {"password_policy", {{"change_period_days", c.period}}}});
    set_users({{"u", {{"id", 1}, {"password", "pw"}, {"last_password_change", c.last_change}}}});
    web::TestClient client(*app);
    auto r = sign_in(client, "u", "pw");
    EXPECT_EQ(r.status(), 302);
    EXPECT_EQ(client.session().contains("password_expired"), c.expired) << c.period << " " << c.last_change;
    // Signing in must not rewrite the stored date, not even one that cannot be parsed.
    EXPECT_EQ(read_config_json("users.json")["u"]["last_password_change"], c.last_change);
  }
  bool error_line = false;
  // The timestamp row causes this line: its sign-in succeeds, and the unreadable date is only
  // reported.
  for (const auto& line : printed_lines()) error_line |= line.starts_with("[ERROR] Date parsing error for user u: ");
  EXPECT_TRUE(error_line);
}

TEST_F(SignInTest, FirstSignInOfTheBuiltInAdministratorWritesTheStore) {
  // No users are saved in this test, so the built-in administrator's password comes from this
  // variable. It is set after the app is built, so it must be read later than that.
  setenv("VEXORANT_INITIAL_ADMIN_PASSWORD", "ilk-şifre", 1);
  web::TestClient client(*app);
  auto r = sign_in(client, "admin", "ilk-şifre");
  EXPECT_EQ(r.location(), "/admin_dashboard");
  Json stored = read_config_json("users.json");
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["admin"]["role"], "admin");
  EXPECT_EQ(stored["admin"]["last_password_change"], local_today());
  // Two accounts are written, but only the one that signed in gets a change date.
  EXPECT_FALSE(stored["velmora"].contains("last_password_change"));
  for (const auto& line : printed_lines()) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("ilk-şifre")));
}

TEST_F(SignInTest, SetupIsAuthorisedOnlyByTheAdminPassword) {
  set_profile({{"name", ""}, {"email", ""}, {"phone", "123"}, {"report_theme", {{"footer_text", "f"}}}});
  set_users({{"admin", {{"id", 1}, {"password", "admin-pw"}}}, {"other", {{"id", 2}, {"password", "other-pw"}, {"role", "admin"}}}});
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string flash_key;  // empty: success without a message
  } cases[] = {
      {{{"company_name", "Acme"}, {"company_email", "a@b.c"}, {"admin_password", "other-pw"}}, "login.admin_password_error"},
      {{{"company_name", ""}, {"company_email", "a@b.c"}, {"admin_password", "wrong"}}, "login.admin_password_error"},
      {{{"company_name", ""}, {"company_email", "a@b.c"}, {"admin_password", "admin-pw"}}, "common.missing_info"},
      {{{"company_name", "Acme"}, {"admin_password", "admin-pw"}}, "common.missing_info"},
      {{{"company_name", "Acme"}, {"company_email", "a@b.c"}, {"admin_password", "admin-pw"}}, ""},
  };
  for (const auto& c : cases) {
    web::TestClient client(*app);
    web::TestRequestOptions options;
    options.form = web::MultiDict{};
    for (const auto& [k, v] : c.fields) options.form->add(k, v);
    auto r = client.post("/setup_company_public", options);
    EXPECT_EQ(r.status(), 302);
    EXPECT_EQ(r.location(), "/login");
    Json expected = c.flash_key.empty() ? Json::array() : Json::array({Json::array({"danger", text_of(c.flash_key)})});
    EXPECT_EQ(pending_flashes(client), expected) << c.flash_key;
    Json profile = read_config_json("company_profile.json");
    EXPECT_EQ(profile["email"], c.flash_key.empty() ? "a@b.c" : "");
  }
  // Setup merges its two fields into the profile, so the phone and the report theme survive.
  Json profile = read_config_json("company_profile.json");
  EXPECT_EQ(profile["name"], "Acme");
  EXPECT_EQ(profile["phone"], "123");
  EXPECT_EQ(profile["report_theme"]["footer_text"], "f");

  // Saving replaces the whole user set, so "admin" is gone. Another administrator's password must
  // not step in for the missing account.
  save_users({{"other", {{"id", 2}, {"password", "other-pw"}, {"role", "admin"}}}});
  web::TestClient client(*app);
  client.post("/setup_company_public",
              form({{"company_name", "X"}, {"company_email", "x@y.z"}, {"admin_password", "other-pw"}}));
  EXPECT_EQ(pending_flashes(client)[0][1], text_of("login.admin_password_error"));
}

}  // namespace
}  // namespace vx::users::testing
