// The language switch and the translation endpoint: which codes are kept, where the browser is
// sent back to, and which section of which file the browser gets.
#include "server_test_support.h"

#include "app/users/local_dates.h"
#include "app/users/user_store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/request_options.h"

#include <gtest/gtest.h>

namespace vx::server::testing {
namespace {

Json section_of(const std::string& lang, const std::string& section) {
  return vx::json::loads(vx::os::read_file(resource_dir() / "languages" / (lang + ".json")))[section];
}

TEST(LanguageSwitch, KeepsOnlyKnownCodesAndReturnsToPagesOfThisSite) {
  struct Case {
    const char* name;
    const char* code;
    const char* referer;  // nullptr: no header
    const char* lang_after;
    const char* location;
  };
  const Case cases[] = {
      {"english, back to the page", "en", "http://localhost/admin_dashboard?tab=2#top", "en",
       "http://localhost/admin_dashboard?tab=2#top"},
      {"turkish, no referer", "tr", nullptr, "tr", "/"},
      {"a code without a file keeps the language", "de", "http://localhost/dashboard", "tr", "http://localhost/dashboard"},
      {"a path-like code is just unknown", "..", nullptr, "tr", "/"},
  };
  TestApp t = make_app();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    web::TestClient client(*t.app);
    client.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
    web::TestRequestOptions o;
    if (c.referer) o.headers.set("Referer", c.referer);
    web::TestResponse res = client.get(std::string("/set_language/") + c.code, std::move(o));
    EXPECT_EQ(res.status(), 302);
    EXPECT_EQ(res.location(), c.location);
    EXPECT_EQ(client.session()["lang"], c.lang_after);
  }
}

TEST(LanguageSwitch, ARefererOfAnotherSiteIsRefusedBeforeTheSwitch) {
  TestApp t = make_app();
  web::TestClient client(*t.app);
  web::TestRequestOptions o;
  o.headers.set("Referer", "http://evil.example/page");
  EXPECT_EQ(client.get("/set_language/en", std::move(o)).status(), 403);
  EXPECT_FALSE(client.session().contains("lang"));
}

// A signed-in user's choice is kept on the account (the language alarms and mails to the user are
// written in) and is the language of every later sign-in; an account that keeps none takes the
// one chosen on the sign-in page.
TEST(LanguageSwitch, TheAccountKeepsTheUsersLanguage) {
  TestApp t = make_app();
  const fs::path users_file = base_dir() / "config" / "users.json";
  const Json record = {{"password", users::hash_user_password("Doğru-1")}, {"last_password_change", users::local_today()}};
  Json users = {{"ayse", record}, {"can", record}};
  users["ayse"]["id"] = 4;
  users["can"]["id"] = 5;
  put_file(users_file, users.dump());
  const auto stored_lang = [&](const char* code) {
    return vx::json::loads(vx::os::read_file(users_file))[code].value("lang", Json());
  };
  const auto sign_in = [](web::TestClient& client, const char* code) {
    EXPECT_EQ(client.post("/login", test_support::form({{"user_code", code}, {"password", "Doğru-1"}})).status(), 302);
    EXPECT_TRUE(client.session().contains("user_id")) << code;
  };

  web::TestClient client(*t.app);
  sign_in(client, "ayse");
  EXPECT_EQ(client.get("/set_language/en").status(), 302);
  EXPECT_EQ(stored_lang("ayse"), "en");
  EXPECT_EQ(stored_lang("can"), Json()) << "only the signed-in user's record";
  client.get("/logout");
  EXPECT_FALSE(client.session().contains("user_id"));
  EXPECT_EQ(client.session()["lang"], "en") << "the sign-in page after the sign-out in the account's language";
  sign_in(client, "ayse");
  EXPECT_EQ(client.session()["lang"], "en") << "the account's language at the next sign-in";
  client.get("/set_language/tr");
  EXPECT_EQ(stored_lang("ayse"), "tr");
  client.get("/set_language/de");
  EXPECT_EQ(stored_lang("ayse"), "tr") << "a code without a file is not kept";

  // Chosen on the sign-in page by a user whose account keeps none: kept on the account.
  web::TestClient other(*t.app);
  other.get("/set_language/en");
  sign_in(other, "can");
  EXPECT_EQ(other.session()["lang"], "en");
  EXPECT_EQ(stored_lang("can"), "en");
  put_file(users_file, std::nullopt);
}

// After a password change and a sign-out the sign-in page, and its refusal of a wrong password,
// are in the language of the account that signed out; the next account signed in on the same
// browser does not take that language as its own choice.
TEST(LanguageSwitch, TheSignInPageAfterASignOutIsInTheSignedOutAccountsLanguage) {
  TestApp t = make_app();
  const fs::path users_file = base_dir() / "config" / "users.json";
  const fs::path profile_file = base_dir() / "config" / "company_profile.json";
  put_file(profile_file, R"({"name": "Anatolia Foods Ltd", "email": "info@anatolia.test"})");
  const auto record = [](int id, const char* lang) {
    Json r = {{"id", id}, {"password", users::hash_user_password("Eski-Parola-1")}, {"last_password_change", users::local_today()}};
    if (lang) r["lang"] = lang;
    return r;
  };
  put_file(users_file, Json{{"ayse", record(4, "en")}, {"can", record(5, "tr")}, {"deniz", record(6, nullptr)}}.dump());
  const auto stored_lang = [&](const char* code) {
    return vx::json::loads(vx::os::read_file(users_file))[code].value("lang", Json());
  };
  const struct {
    const char* code;
    const char* html_lang;
    const char* title;
    const char* refusal;
  } cases[] = {
      {"ayse", "<html lang=\"en\">", "Sign in", "The user code or the password is wrong."},
      {"can", "<html lang=\"tr\">", "Giriş yap", "Kullanıcı kodu veya şifre hatalı."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    web::TestClient client(*t.app);
    ASSERT_EQ(client.post("/login", test_support::form({{"user_code", c.code}, {"password", "Eski-Parola-1"}})).status(), 302);
    web::TestResponse changed = client.post(
        "/change_password",
        test_support::form({{"old_password", "Eski-Parola-1"}, {"new_password", "Yeni-Parola-2"}, {"confirm_password", "Yeni-Parola-2"}}));
    ASSERT_EQ(changed.json()["success"], true) << changed.body();
    EXPECT_EQ(client.get("/logout").location(), "/login");
    EXPECT_FALSE(client.session().contains("user_id"));
    const std::string page = client.get("/login").body();
    EXPECT_NE(page.find(c.html_lang), std::string::npos) << page.substr(0, 300);
    EXPECT_NE(page.find(c.title), std::string::npos);
    const std::string refused =
        client.post("/login", test_support::form({{"user_code", c.code}, {"password", "Eski-Parola-1"}})).body();
    EXPECT_NE(refused.find(c.html_lang), std::string::npos);
    EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;

    // Another account without a language of its own signs in on this page: it reads the page's
    // language, and its record keeps none.
    ASSERT_EQ(client.post("/login", test_support::form({{"user_code", "deniz"}, {"password", "Eski-Parola-1"}})).status(), 302);
    EXPECT_EQ(stored_lang("deniz"), Json());
    client.get("/logout");
  }
  put_file(users_file, std::nullopt);
  put_file(profile_file, std::nullopt);
}

TEST(Translations, TheSessionLanguagesSectionAsStored) {
  TestApp t = make_app();
  const fs::path extra = resource_dir() / "languages" / "xx.json";
  put_file(extra, R"({"greeting": "merhaba", "nested": {"a": {"b": "c"}}, "alarms.success_create": [1]})");
  struct Case {
    const char* name;
    const char* session_lang;  // nullptr: none
    const char* section;
    Json expected;
  };
  const Case cases[] = {
      {"no language: Turkish", nullptr, "login", section_of("tr", "login")},
      {"english", "en", "login", section_of("en", "login")},
      {"a text section", "xx", "greeting", "merhaba"},
      {"a nested section whole", "xx", "nested", Json::parse(R"({"a": {"b": "c"}})")},
      {"a dotted name is one key", "xx", "alarms.success_create", Json::array({1})},
      {"a dotted name is not walked", "xx", "nested.a", Json::object()},
      {"a missing section", "en", "no_such_section", Json::object()},
      {"a language without a file", "de", "login", Json::object()},
      {"a session text that is not a plain name", "../languages/en", "login", Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    web::TestClient client(*t.app);
    if (c.session_lang) client.session_transaction([&](web::Session& s) { s.set("lang", c.session_lang); });
    web::TestResponse res = client.get(std::string("/api/get_translations/") + c.section);
    EXPECT_EQ(res.status(), 200);
    // Answers are written with sorted keys: compared as values, not texts.
    EXPECT_EQ(nlohmann::json::parse(res.body()), nlohmann::json::parse(c.expected.dump()));
  }
  // The file is read on every call: an edit shows at once.
  web::TestClient client(*t.app);
  client.session_transaction([](web::Session& s) { s.set("lang", "xx"); });
  put_file(extra, R"({"greeting": "selam"})");
  EXPECT_EQ(client.get("/api/get_translations/greeting").json(), "selam");
  put_file(extra, std::nullopt);
}

}  // namespace
}  // namespace vx::server::testing
