// The language switch and the translation endpoint: which codes are kept, where the browser is
// sent back to, and which section of which file the browser gets.
#include "server_test_support.h"

#include "platform/json/json.h"
#include "platform/os/files.h"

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
