// The guide pages, the release history and the service worker: who gets which guide in which
// language, the English fallback of the language guide, the changelog in stored order, and the
// worker's headers.
#include "server_test_support.h"

#include "support/signed_in_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test its own small guide tree under resource_dir() and takes it away afterwards, so
// the app reads real files through its normal path. The tree is uneven: Turkish has a guide for
// both roles and for the language, English has no users' guide, and that gap is what the fallback
// checks rest on. Tests sign clients in, change the role view or language in the session, and look
// for heading ids and fragments in the page.
class HelpPages : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path g = resource_dir() / "guides";
    // Clears the whole folder first: a leftover en/user.md would give the missing-guide check a
    // page to find.
    fs::remove_all(g);
    // The [TOC] marker and the raw kbd tag are both looked for in the rendered page.
    put_file(g / "tr" / "user.md", "# Kullanıcı\n\n[TOC]\n\n## Giriş\n\nMetin <kbd>raw</kbd>\n");
    put_file(g / "tr" / "admin.md", "# Yönetici\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    put_file(g / "tr" / "dsl.md", "# Dil\n\n```dsl\ncolumn x = 1\n```\n");
    put_file(g / "en" / "dsl.md", "# Language\n");
    put_file(g / "en" / "admin.md", "# Administrator\n");
    put_file(resource_dir() / "static" / "sw.js", "self.addEventListener('install', () => {});\n");
  }
  // Passing std::nullopt to put_file takes the file away, so later tests do not meet this
  // fixture's worker or release history.
  void TearDown() override {
    fs::remove_all(resource_dir() / "guides");
    put_file(resource_dir() / "static" / "sw.js", std::nullopt);
    put_file(resource_dir() / "static" / "version.json", std::nullopt);
  }
  // Uses EXPECT, so on a wrong status the test goes on and the caller still gets the body; the URL
  // in the message tells which request it was.
  static std::string body(web::TestClient& c, const std::string& url, int status = 200) {
    web::TestResponse r = c.get(url);
    EXPECT_EQ(r.status(), status) << url;
    return r.body();
  }
};

TEST_F(HelpPages, SignInNeededButNotForTheWorker) {
  TestApp t = make_app();
  web::TestClient nobody(*t.app);
  for (const char* url : {"/help", "/help/dsl", "/changelog"}) {
    web::TestResponse r = nobody.get(url);
    EXPECT_EQ(r.status(), 302) << url;
    EXPECT_THAT(r.location(), HasSubstr("/login")) << url;
  }
  web::TestResponse sw = nobody.get("/sw.js");
  EXPECT_EQ(sw.status(), 200);
  // This header sets the widest scope the worker may claim, here the whole site.
  EXPECT_EQ(sw.headers().get("Service-Worker-Allowed"), "/");
  // no-cache lets a browser keep the script but makes it ask again before using it, so a changed
  // worker is noticed.
  EXPECT_EQ(sw.headers().get("Cache-Control"), "no-cache");
  EXPECT_THAT(sw.headers().get("Content-Type"), HasSubstr("application/javascript"));
  // The same app has just served this file, so the 404 shows that the route looks at the disk for
  // each request.
  put_file(resource_dir() / "static" / "sw.js", std::nullopt);
  EXPECT_EQ(nobody.get("/sw.js").status(), 404);
}

TEST_F(HelpPages, TheGuideOfTheRoleInTheSessionLanguage) {
  TestApp t = make_app();
  // Two clients on one app keep separate cookies, so the two roles do not share a session.
  web::TestClient admin(*t.app), user(*t.app);
  test_support::sign_in_as(admin, 1, "admin", "admin");
  test_support::sign_in_as(user, 2, "ayse", "user");
  const std::string a = body(admin, "/help");
  // The id is the heading in plain ASCII lower case: "Yönetici" becomes "yonetici".
  EXPECT_THAT(a, HasSubstr("<h1 id=\"yonetici\">Yönetici</h1>"));
  EXPECT_THAT(a, HasSubstr("<table>"));
  EXPECT_THAT(a, HasSubstr("<i class=\"bi bi-question-circle\" aria-hidden=\"true\"></i> Yardım</h1>"));
  EXPECT_THAT(a, HasSubstr("href=\"/help/dsl\""));
  const std::string u = body(user, "/help");
  EXPECT_THAT(u, HasSubstr("<h1 id=\"kullanici\">Kullanıcı</h1>"));
  EXPECT_THAT(u, HasSubstr("<div class=\"toc\">"));
  EXPECT_THAT(u, HasSubstr("<kbd>raw</kbd>"));  // our own guides may hold HTML
  EXPECT_THAT(u, Not(HasSubstr("Yönetici")));
  // In the user view an administrator reads the users' guide.
  admin.session_transaction([](web::Session& s) { s.set("view_as_user", true); });
  // The role in the session is still "admin"; the flag alone changes which guide is chosen.
  EXPECT_THAT(body(admin, "/help"), HasSubstr("id=\"kullanici\""));
  // No English users' guide: an empty guide, no fallback.
  user.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  const std::string empty = body(user, "/help");
  // Matches the end of the guide's heading, so the word elsewhere on the page would not fail the
  // check.
  EXPECT_THAT(empty, Not(HasSubstr("Kullanıcı</h1>")));
  // body() has already required a 200, so this shows a rendered page around an empty guide.
  EXPECT_THAT(empty, HasSubstr("vx-guide-page"));
}

TEST_F(HelpPages, TheLanguageGuideFallsBackToEnglish) {
  TestApp t = make_app();
  web::TestClient user(*t.app);
  test_support::sign_in_as(user, 2, "ayse", "user");
  EXPECT_THAT(body(user, "/help/dsl"), HasSubstr("<pre><code class=\"language-dsl\">column x = 1"));
  // "de" has no folder, and "../tr" would lead out of guides; both must end at en/dsl.md.
  for (const char* lang : {"de", "../tr"}) {
    user.session_transaction([&](web::Session& s) { s.set("lang", lang); });
    EXPECT_THAT(body(user, "/help/dsl"), HasSubstr("<h1 id=\"language\">Language</h1>")) << lang;
  }
}

TEST_F(HelpPages, ChangelogInStoredOrder) {
  TestApp t = make_app();
  web::TestClient user(*t.app);
  test_support::sign_in_as(user, 2, "ayse", "user");
  // Without the file: the fallback record, which has no history.
  put_file(resource_dir() / "static" / "version.json", std::nullopt);
  const std::string none = body(user, "/changelog");
  // The attribute marks a release entry, so its absence means the history is empty.
  EXPECT_THAT(none, Not(HasSubstr("data-vx-release")));
  EXPECT_THAT(none, HasSubstr("2.0.0"));  // the footer's version
  // The older release is stored first, so a page sorted newest first would fail the order check
  // below.
  put_file(resource_dir() / "static" / "version.json",
           R"({"current_version": "1.2.0", "history": [
                {"version": "1.0.0", "changes": ["first <b>one</b>"]},
                {"version": "1.2.0", "release_date": "2026-05-01", "type": "minor", "changes": ["later"]}]})");
  const std::string page = body(user, "/changelog");
  const std::size_t first = page.find("data-vx-release=\"1.0.0\"");
  const std::size_t second = page.find("data-vx-release=\"1.2.0\"");
  // npos is the largest size_t, so without these two checks a missing second entry would still
  // pass the "less than" test.
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // Release texts are escaped, unlike the guides, whose HTML is kept.
  EXPECT_THAT(page, HasSubstr("first &lt;b&gt;one&lt;/b&gt;"));
  EXPECT_THAT(page, HasSubstr("2026-05-01"));

  // An entry's changes in the reader's language where it has them; its type in their words.
  put_file(resource_dir() / "static" / "version.json",
           R"({"current_version": "1.2.0", "history": [
                {"version": "1.2.0", "type": "minor", "changes": ["Faster charts"], "changes_tr": ["Daha hızlı grafikler"]}]})");
  // No language has been set in this session, and Turkish is expected: changes_tr replaces the
  // "changes" list, and "minor" is shown as "ara sürüm".
  const std::string turkish = body(user, "/changelog");
  EXPECT_THAT(turkish, HasSubstr("Daha hızlı grafikler"));
  EXPECT_THAT(turkish, Not(HasSubstr("Faster charts")));
  EXPECT_THAT(turkish, HasSubstr("ara sürüm"));
  // The entry has no English list of its own, so the plain "changes" list is what an English
  // reader gets.
  user.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  const std::string english = body(user, "/changelog");
  EXPECT_THAT(english, HasSubstr("Faster charts"));
  EXPECT_THAT(english, Not(HasSubstr("Daha hızlı")));
}

}  // namespace
}  // namespace vx::server::testing
