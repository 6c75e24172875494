// The page shell as browsers get it: menus by role, language links, the lock overlay, escaping
// of session texts, every text key translated in both languages, and the error pages.
#include "server_test_support.h"

#include "app/users/current_user.h"
#include "app/users/local_dates.h"
#include "app/users/user_store.h"
#include "support/request_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Fetches pages through the in-process test client and checks the shared shell in their HTML. The
// menu, language, lock and chart tests plant session data with page(), whose default path does not
// exist, so the error page serves as the sample of the shell; the user-name test signs in through
// the login form instead. Users and charts come from files in the process-wide config directory,
// which a test removes again so that later tests start without them. The Accept header from
// browser() is what gets HTML rather than JSON for an error.
web::TestRequestOptions browser() {
  web::TestRequestOptions o;
  o.headers.add("Accept", "text/html,application/xhtml+xml,*/*;q=0.8");
  return o;
}

// Replaces the whole session, not single keys, and uses a new client for each call, so nothing
// carries over between pages. The status is left unchecked because the default path answers 404.
std::string page(const web::App& app, const Json& session, const std::string& path = "/no/such/page") {
  web::TestClient client(app);
  client.session_transaction([&](web::Session& s) { s.mutable_data() = session; });
  web::TestResponse r = client.get(path, browser());
  EXPECT_EQ(r.content_type(), "text/html; charset=utf-8");
  return r.body();
}

// Text keys of our sections that came back untranslated.
std::vector<std::string> untranslated(const std::string& html) {
  // Finds a section name, a dot and lower-case letters or underscores, so a raw key like
  // nav.some_key is reported. A file name such as common.js in the markup would match as well.
  static const std::regex key(R"(\b(nav|home|chart_types|common)\.[a-z_]+\b)");
  std::vector<std::string> found;
  for (std::sregex_iterator it(html.begin(), html.end(), key), end; it != end; ++it) found.push_back(it->str());
  return found;
}

TEST(Shell, MenusFollowTheSignedInRole) {
  TestApp t = make_app();
  struct Case {
    const char* name;
    Json session;
    bool user_menu, admin_menu, view_badge;
  } cases[] = {
      {"visitor", Json::object(), false, false, false},
      {"user", Json{{"user_id", 2}, {"role", "user"}, {"display_name", "Deniz"}}, true, false, false},
      {"admin", Json{{"user_id", 1}, {"role", "admin"}, {"display_name", "Yönetici"}}, true, true, false},
      {"admin as user", Json{{"user_id", 1}, {"role", "admin"}, {"view_as_user", true}}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string html = page(*t.app, c.session);
    EXPECT_THAT(html, HasSubstr("href=\"/set_language/tr\""));
    EXPECT_THAT(html, HasSubstr("href=\"/set_language/en\""));
    // Comparing "was it found" with the flag checks presence and absence in one line. Logout and
    // login use opposite flags, so each case must show exactly one of the two links.
    EXPECT_EQ(html.find("href=\"/logout\"") != std::string::npos, c.user_menu);
    EXPECT_EQ(html.find("href=\"/login\"") != std::string::npos, !c.user_menu);
    EXPECT_EQ(html.find("href=\"/dashboard\"") != std::string::npos, c.user_menu);
    // In the last case the role is still admin, but view_as_user hides this link and brings up the
    // badge instead.
    EXPECT_EQ(html.find("href=\"/user_management\"") != std::string::npos, c.admin_menu);
    EXPECT_EQ(html.find("vx-view-badge") != std::string::npos, c.view_badge);
    EXPECT_THAT(html, Not(HasSubstr("vx-lock-overlay")));
  }
}

// The user menu names the signed-in user (the record's name, else the user code), never the
// company the session also holds.
TEST(Shell, TheUserMenuNamesTheSignedInUser) {
  TestApp t = make_app();
  const fs::path users_file = base_dir() / "config" / "users.json";
  const fs::path profile_file = base_dir() / "config" / "company_profile.json";
  put_file(profile_file, R"({"name": "Anatolia Foods Ltd", "email": "info@anatolia.test"})");
  const Json record = {{"password", users::hash_user_password("Parola-1")}, {"last_password_change", users::local_today()}};
  Json users = {{"ayse", record}, {"deniz", record}};
  // Both users start as copies of one record. Only ayse gets a display name, so deniz has to fall
  // back to the user code.
  users["ayse"]["id"] = 4;
  users["ayse"]["display_name"] = "Ayşe <Yılmaz>";
  users["deniz"]["id"] = 5;
  put_file(users_file, users.dump());
  const struct {
    const char* code;
    const char* shown;
  } cases[] = {{"ayse", "Ayşe &lt;Yılmaz&gt;"}, {"deniz", "deniz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    web::TestClient client(*t.app);
    // Stops here if the sign-in fails, since the next page would then show a visitor's shell and
    // the name checks would mislead.
    ASSERT_EQ(client.post("/login", test_support::form({{"user_code", c.code}, {"password", "Parola-1"}})).status(), 302);
    const std::string html = client.get("/no/such/page", browser()).body();
    EXPECT_THAT(html, HasSubstr("<span class=\"vx-user-name\">" + std::string(c.shown) + "</span>"));
    EXPECT_THAT(html, HasSubstr("<div class=\"fw-semibold text-body\">" + std::string(c.shown) + "</div>"));
    EXPECT_THAT(html, Not(HasSubstr("vx-user-name\">Anatolia")));
  }
  put_file(users_file, std::nullopt);
  put_file(profile_file, std::nullopt);
}

TEST(Shell, EveryTextIsTranslatedInBothLanguages) {
  TestApp t = make_app();
  // An administrator with a locked session brings the user menu, the admin menu and the lock
  // overlay into one page, so their texts are all scanned together.
  Json admin{{"user_id", 1}, {"role", "admin"}, {"display_name", "Ada"}, {"locked", true}, {"locked_user_name", "Ada"}};
  for (const char* lang : {"tr", "en"}) {
    SCOPED_TRACE(lang);
    admin["lang"] = lang;
    std::string html = page(*t.app, admin);
    EXPECT_THAT(untranslated(html), ::testing::IsEmpty());
    EXPECT_THAT(html, HasSubstr("<html lang=\"" + std::string(lang) + "\">"));
    // Wrapping the literal in std::string compares the characters; two const char pointers would
    // be compared by address.
    EXPECT_THAT(html, HasSubstr(lang == std::string("tr") ? "Sayfa bulunamadı" : "Page not found"));
    // A second page with nothing but the language covers the visitor's texts, which a signed-in
    // page does not show.
    EXPECT_THAT(untranslated(page(*t.app, Json{{"lang", lang}})), ::testing::IsEmpty());
  }
}

// The name comes from the session, so markup in it must arrive as text: the escaped form has to be
// present and the raw form absent.
TEST(Shell, LockOverlayShowsTheLockedNameEscaped) {
  TestApp t = make_app();
  std::string html = page(*t.app, Json{{"user_id", 1}, {"locked", true}, {"locked_user_name", "<b>Ali</b>"}});
  EXPECT_THAT(html, HasSubstr("vx-lock-overlay"));
  EXPECT_THAT(html, HasSubstr("&lt;b&gt;Ali&lt;/b&gt;"));
  EXPECT_THAT(html, Not(HasSubstr("<b>Ali</b>")));
  EXPECT_THAT(html, HasSubstr("data-vx-unlock-url=\"/api/unlock_session\""));
}

// Counts matches that do not overlap, since the search resumes behind each one: "aa" occurs twice
// in "aaaa". The part must not be empty, or the search would stay in place and never end.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each enabled chart once, in display order: a store that holds an id twice links its first
// chart once; a chart without a title is named by its id; an id that is no whole number has no page.
TEST(Shell, ChartMenuLinksEachEnabledChartOnce) {
  // By order the rows run 9 "Kopya" (0.5), 9 "Satış" (1), 4 (2). The first row with id 9 wins, so
  // "Kopya" is shown and "Satış" is dropped; 3 is disabled and "x" is no whole number, which
  // leaves two links.
  put_file(base_dir() / "config" / "charts_config.json", R"({"charts": [
      {"id": 9, "title": "Satış <2026>", "order": 1}, {"id": 3, "title": "Gizli", "enabled": false},
      {"id": 9, "title": "Kopya", "order": 0.5}, {"id": 4, "order": 2}, {"id": "x", "title": "Metin"}]})");
  TestApp t = make_app();
  const std::string html = page(*t.app, Json{{"user_id", 1}, {"role", "user"}});
  const std::string other = page(*t.app, Json{{"user_id", 2}, {"role", "user"}, {"lang", "en"}});
  // The file goes away while the application lives on, so the next page shows whether the menu
  // follows the store or keeps its old links.
  put_file(base_dir() / "config" / "charts_config.json", std::nullopt);
  const std::string none = page(*t.app, Json{{"user_id", 1}, {"role", "user"}});
  EXPECT_EQ(count_of(html, "href=\"/chart/9\""), 1u);
  EXPECT_THAT(html, HasSubstr("href=\"/chart/9\"><i class=\"bi bi-graph-up\"></i> Kopya</a>"));
  EXPECT_THAT(html, Not(HasSubstr("Satış")));
  EXPECT_THAT(html, HasSubstr("href=\"/chart/4\"><i class=\"bi bi-graph-up\"></i> 4</a>"));
  EXPECT_LT(html.find("href=\"/chart/9\""), html.find("href=\"/chart/4\""));
  EXPECT_THAT(html, Not(HasSubstr("Gizli")));
  EXPECT_THAT(html, Not(HasSubstr("Metin")));
  EXPECT_EQ(count_of(other, "href=\"/chart/"), 2u) << "the kept menu serves the next page alike";
  EXPECT_THAT(none, Not(HasSubstr("href=\"/chart/")));
  // With no charts the menu holds a plain text item in place of links.
  EXPECT_THAT(none, HasSubstr("dropdown-item-text"));

  // In the first store the title with angle brackets lost to "Kopya", so escaping needs a store
  // where that title is shown. The same application must also notice that the file is back.
  put_file(base_dir() / "config" / "charts_config.json",
           R"({"charts": [{"id": 9, "title": "Satış <2026>", "order": 1}, {"id": 3, "title": "Gizli", "enabled": false}]})");
  const std::string escaped = page(*t.app, Json{{"user_id", 1}, {"role", "user"}});
  put_file(base_dir() / "config" / "charts_config.json", std::nullopt);
  EXPECT_THAT(escaped, HasSubstr("Satış &lt;2026&gt;"));
}

TEST(Shell, ErrorPagesForBrowsersJsonErrorsForOthersBothInTheReadersLanguage) {
  TestApp t = make_app();
  // One client serves the whole test, so the language put into its session further down holds for
  // the requests after it. Until then the session names no language.
  web::TestClient client(*t.app);

  web::TestResponse missing = client.get("/no/such/page", browser());
  EXPECT_EQ(missing.status(), 404);
  EXPECT_THAT(missing.body(), HasSubstr("vx-error-card"));

  web::TestResponse failed = client.get("/probe/fail", browser());
  EXPECT_EQ(failed.status(), 500);
  EXPECT_THAT(failed.body(), HasSubstr("vx-error-card"));
  EXPECT_THAT(failed.body(), Not(HasSubstr("secret internal detail")));

  // Without browser() no HTML is asked for, so the same address answers with JSON. With no
  // language named either, the message is Turkish.
  web::TestResponse api = client.get("/no/such/page");
  EXPECT_EQ(api.status(), 404);
  EXPECT_THAT(api.body(), Not(HasSubstr("vx-navbar")));
  EXPECT_EQ(api.json()["message"], "Aradığınız sayfa taşınmış, silinmiş ya da hiç var olmamış olabilir.");
  web::TestResponse api_failed = client.get("/probe/fail");
  EXPECT_EQ(api_failed.status(), 500);
  EXPECT_THAT(api_failed.body(), Not(HasSubstr("secret internal detail")));

  // Any other refusal too: the session's language first, else what the client accepts.
  const std::string tr_405 = "Bu adres bu istek yöntemiyle kullanılamaz.";
  const std::string en_405 = "This address cannot be used with this request method.";
  web::TestRequestOptions english = browser();
  // A language without a weight counts as 1, so English (1 and 0.9) beats Turkish (0.5).
  english.headers.add("Accept-Language", "en-GB,en;q=0.9,tr;q=0.5");
  web::TestResponse page = client.open("DELETE", "/login", english);
  EXPECT_EQ(page.status(), 405);
  EXPECT_THAT(page.body(), HasSubstr("vx-error-card"));
  EXPECT_THAT(page.body(), HasSubstr(en_405));
  // The standard English reason phrase must not stand in for the translated sentence.
  EXPECT_THAT(page.body(), Not(HasSubstr("Method Not Allowed")));
  EXPECT_EQ(client.open("DELETE", "/login").json()["message"], tr_405);
  client.session_transaction([](web::Session& s) { users::set_session_language(s, "tr"); });
  web::TestRequestOptions accepts_english;
  accepts_english.headers.add("Accept-Language", "en");
  // The session says Turkish and the header says English; the session wins.
  EXPECT_EQ(client.open("DELETE", "/login", accepts_english).json()["message"], tr_405);
}

}  // namespace
}  // namespace vx::server::testing
