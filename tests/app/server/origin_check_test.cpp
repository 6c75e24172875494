// Refusal of cross-site state-changing requests before any handler runs.
#include "app/server/origin_check.h"
#include "platform/os/files.h"
#include "server_test_support.h"

#include <gtest/gtest.h>

namespace vx::server::testing {
namespace {

// One request and its expected outcome. A null origin, referer or forwarded_host means the header
// is not sent at all, which differs from an empty string: an Origin of "" is sent and refused even
// beside a same-site Referer, while a null Origin leaves the decision to the Referer.
struct OriginCase {
  const char* method;
  const char* url;  // the host part becomes the Host header
  const char* origin;
  const char* referer;
  const char* forwarded_host;
  // True demands exactly 403. False only demands some other status, since what the handler answers
  // is not the subject here.
  bool refused;
};

TEST(OriginCheck, StateChangingRequestsFromOtherSitesAreRefused) {
  const OriginCase cases[] = {
      {"POST", "http://localhost/api/lock_session", nullptr, nullptr, nullptr, false},
      {"POST", "http://localhost/api/lock_session", "http://localhost", nullptr, nullptr, false},
      {"POST", "http://localhost:5000/api/lock_session", "http://LOCALHOST:5000", nullptr, nullptr, false},
      {"POST", "http://localhost/api/lock_session", "http://localhost:80", nullptr, nullptr, false},
      {"POST", "http://localhost:5000/api/lock_session", "http://localhost:8080", nullptr, nullptr, true},
      {"POST", "http://localhost/api/lock_session", "http://evil.example", nullptr, nullptr, true},
      {"POST", "http://localhost/api/lock_session", "null", nullptr, nullptr, true},
      {"POST", "http://localhost/api/lock_session", "", "http://localhost/page", nullptr, true},
      {"POST", "http://localhost/api/lock_session", "http://evil.example", "http://localhost/page", nullptr, true},
      {"POST", "http://localhost/api/lock_session", nullptr, "http://localhost/dashboard?x=1#top", nullptr, false},
      {"POST", "http://localhost/api/lock_session", nullptr, "http://evil.example/localhost", nullptr, true},
      {"POST", "http://localhost/api/lock_session", nullptr, "http://localhost.evil.example/", nullptr, true},
      {"POST", "http://localhost/api/lock_session", nullptr, "/relative/page", nullptr, true},
      {"POST", "http://app:8000/api/lock_session", "https://bi.example.com", nullptr, "bi.example.com, proxy", false},
      {"POST", "http://app:8000/api/lock_session", "https://portal.example.com", nullptr, nullptr, false},
      {"POST", "http://app:8000/api/lock_session", "http://portal.example.com", nullptr, nullptr, true},
      {"DELETE", "http://localhost/api/delete_user_chart/5", "http://evil.example", nullptr, nullptr, true},
      {"PUT", "http://localhost/api/dashboard/images", "http://evil.example", nullptr, nullptr, true},
      {"PATCH", "http://localhost/anything", "http://evil.example", nullptr, nullptr, true},
      {"GET", "http://localhost/toggle_view_mode", "http://evil.example", nullptr, nullptr, true},
      {"GET", "http://localhost/logout", nullptr, "http://evil.example/", nullptr, true},
      {"GET", "http://localhost/set_language/en", "http://evil.example", nullptr, nullptr, true},
      {"GET", "http://localhost/alarms/delete/3", "http://evil.example", nullptr, nullptr, true},
      {"GET", "http://localhost/download_pdf/report.pdf", "http://evil.example", nullptr, nullptr, true},
      {"HEAD", "http://localhost/toggle_view_mode", "http://evil.example", nullptr, nullptr, true},
      {"GET", "http://localhost/charts", "http://evil.example", nullptr, nullptr, false},
      {"GET", "http://localhost/", "http://evil.example", nullptr, nullptr, false},
  };
  ServerSettings settings = test_settings();
  settings.origins = origin_policy_from(" https://portal.example.com , ,https://other.example.com:8443");
  TestApp t = make_app({}, settings);
  for (const OriginCase& c : cases) {
    // Null pointers are replaced by "-" because appending a null const char* to a std::string is
    // undefined.
    SCOPED_TRACE(std::string(c.method) + " " + c.url + " origin=" + (c.origin ? c.origin : "-") +
                 " referer=" + (c.referer ? c.referer : "-"));
    // A new client for each row keeps a session changed by one request from reaching the next.
    web::TestClient client(*t.app);
    client.session_transaction([](web::Session& s) {
      s.set("user_id", 1);
      s.set("role", "admin");
    });
    web::TestRequestOptions o;
    if (c.origin) o.headers.add("Origin", c.origin);
    if (c.referer) o.headers.add("Referer", c.referer);
    if (c.forwarded_host) o.headers.add("X-Forwarded-Host", c.forwarded_host);
    web::TestResponse r = client.open(c.method, c.url, o);
    if (c.refused) {
      EXPECT_EQ(r.status(), 403);
      // A HEAD response carries no body, so only its status can be compared. The expected text is
      // Turkish although the session sets no language.
      if (std::string(c.method) != "HEAD") {
        EXPECT_EQ(r.json(), Json({{"error", "Bu istek başka bir sitenin sayfasından gönderildiği için yapılmadı."}}));
      }
      // /toggle_view_mode sets this key when it runs, so its absence shows that the handler was
      // not reached.
      EXPECT_FALSE(client.session().contains("view_as_user"));
    } else {
      EXPECT_NE(r.status(), 403);
    }
  }
}

TEST(OriginCheck, AStateChangingGetActsOnlyWhenTheBrowserNavigatesToIt) {
  TestApp t = make_app();
  struct Metadata {
    const char* dest;  // Sec-Fetch-Dest; nullptr: none
    const char* mode;  // Sec-Fetch-Mode; nullptr: none
    bool acts;
  };
  // "iframe" with "navigate" is refused, so the mode alone does not admit a request, while
  // "no-cors" without a destination is enough to refuse one. "Document" is capitalised to show
  // that case is ignored. The last row stands for a client that sends neither header, and it acts.
  const Metadata kinds[] = {{"image", "no-cors", false}, {"script", "no-cors", false}, {"iframe", "navigate", false},
                            {"empty", "cors", false},    {nullptr, "no-cors", false},  {"Document", "navigate", true},
                            {nullptr, nullptr, true}};
  for (const Metadata& m : kinds) {
    SCOPED_TRACE(std::string(m.dest ? m.dest : "-") + " " + (m.mode ? m.mode : "-"));
    web::TestRequestOptions o;
    if (m.dest) o.headers.add("Sec-Fetch-Dest", m.dest);
    if (m.mode) o.headers.add("Sec-Fetch-Mode", m.mode);
    // With a same-site Referer the origin rule has no objection, so a 403 below comes from the
    // fetch metadata.
    o.headers.add("Referer", "http://localhost/dashboard/7");  // the page that names it: same site
    web::TestClient client(*t.app);
    client.session_transaction([](web::Session& s) {
      s.set("user_id", 1);
      s.set("user_code", "admin");
      s.set("role", "admin");
      // Starting from "tr" makes a switch to "en" visible, and the refusal text expected below is
      // the Turkish one.
      s.set("lang", "tr");
    });
    web::TestResponse language = client.open("GET", "http://localhost/set_language/en", o);
    web::TestResponse view = client.open("GET", "http://localhost/toggle_view_mode", o);
    if (m.acts) {
      EXPECT_EQ(language.status(), 302);
      EXPECT_EQ(client.session().value("lang", ""), "en");
      EXPECT_TRUE(client.session().contains("view_as_user"));
    } else {
      EXPECT_EQ(language.status(), 403);
      EXPECT_EQ(language.json()["error"], "Bu adres yalnızca tarayıcıda doğrudan açıldığında çalışır, bir sayfanın içinden çağrıldığında değil.");
      EXPECT_EQ(view.status(), 403);
      EXPECT_EQ(client.session().value("lang", ""), "tr");
      EXPECT_FALSE(client.session().contains("view_as_user"));
    }
    // Logout comes after the language and view checks because, when it acts, it removes user_id
    // from the session they read.
    web::TestResponse out = client.open("GET", "http://localhost/logout", o);
    EXPECT_EQ(client.session().contains("user_id"), !m.acts) << out.status();
    // Asked only in the refused rows, where the client is still signed in.
    if (!m.acts) {
      EXPECT_EQ(client.open("GET", "http://localhost/download_pdf/report.pdf", o).status(), 403);
    }
    // Pages and other reads answer whatever the request's kind.
    EXPECT_NE(client.open("GET", "http://localhost/api/get_translations/nav", o).status(), 403);
  }
}

TEST(OriginCheck, AGetThatCostsOrWritesActsOnlyAsItsPageUsesIt) {
  TestApp t = make_app();
  struct Kind {
    const char* dest;  // Sec-Fetch-Dest; nullptr: no fetch metadata at all
    const char* site;
    bool fetch_acts;  // the page's own fetch, or an old client
    bool navigation;  // the browser itself opens it
  };
  // Among rows with metadata, only "empty" with "same-origin" counts as the page's own fetch;
  // "same-site" is not enough. "document" is admitted just where the route also allows navigation.
  const Kind kinds[] = {{"image", "same-origin", false, false}, {"script", "same-origin", false, false},
                        {"style", "same-origin", false, false}, {"iframe", "same-origin", false, false},
                        {"empty", "cross-site", false, false},  {"empty", "same-site", false, false},
                        {"document", "same-origin", false, true}, {"empty", "same-origin", true, false},
                        {nullptr, nullptr, true, true}};
  // The insights and the notification poll serve the page's fetch() only; the dashboard report
  // also a download opened in the browser.
  const struct {
    const char* url;
    bool navigation_too;
  } routes[] = {{"http://localhost/api/get_page_insight?chart_ids=system_1", false},
                {"http://localhost/api/get_ai_insights?dashboard_id=1", false},
                {"http://localhost/notifications", false},
                {"http://localhost/export_dashboard_pdf/1", true}};
  // Four routes times nine kinds give 36 requests. Two kinds pass on every route and "document"
  // passes on the report alone, so 9 are let through and 27 refused.
  for (const auto& route : routes)
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(route.url) + " " + (k.dest ? k.dest : "-") + " " + (k.site ? k.site : "-"));
      web::TestRequestOptions o;
      if (k.dest) o.headers.add("Sec-Fetch-Dest", k.dest);
      if (k.site) o.headers.add("Sec-Fetch-Site", k.site);
      web::TestClient client(*t.app);
      client.session_transaction([](web::Session& s) {
        s.set("user_id", 1);
        s.set("user_code", "admin");
        s.set("role", "admin");
        // The language selects the English refusal text compared below.
        s.set("lang", "en");
      });
      web::TestResponse r = client.open("GET", route.url, o);
      if (k.fetch_acts || (route.navigation_too && k.navigation)) {
        EXPECT_NE(r.status(), 403) << r.body();
      } else {
        EXPECT_EQ(r.status(), 403);
        EXPECT_EQ(r.json()["error"], "This address acts only when the application's own pages call it, not as a picture, script or frame.");
      }
    }
}

TEST(OriginCheck, TheAllowedOriginsSetting) {
  EXPECT_TRUE(origin_policy_from(std::nullopt).allowed_origins.empty());
  // Entries are trimmed and empty ones dropped, but they are not checked for being URLs: "a" is
  // kept as it stands.
  EXPECT_EQ(origin_policy_from("a, b ,,c").allowed_origins, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(OriginCheck, ACrossSitePostChangesNothing) {
  TestApp t = make_app();
  const fs::path users = base_dir() / "config" / "users.json";
  // Starting without the file means that its existence later can only come from a request made
  // here.
  put_file(users, std::nullopt);
  web::TestClient client(*t.app);
  client.session_transaction([](web::Session& s) {
    s.set("user_id", 1);
    s.set("user_code", "admin");
    s.set("role", "admin");
  });
  web::TestRequestOptions o;
  o.form = web::MultiDict{};
  o.form->add("customer_code", "mallory");
  o.form->add("customer_display_name", "Mallory");
  o.form->add("password", "Guclu-Parola-2026");
  o.form->add("role", "admin");
  o.headers.add("Origin", "http://evil.example");
  EXPECT_EQ(client.open("POST", "http://localhost/add_user", o).status(), 403);
  EXPECT_FALSE(fs::exists(users));

  // The headers are replaced as a whole while the form stays, so Origin is the only difference
  // between the two requests. The success that follows proves the form valid, and thus that the
  // first 403 was not due to its fields.
  o.headers = web::Headers{};
  o.headers.add("Origin", "http://localhost");
  web::TestResponse same_site = client.open("POST", "http://localhost/add_user", o);
  EXPECT_EQ(same_site.status(), 200) << same_site.body();
  // Fatal, because the next line reads the file.
  ASSERT_TRUE(fs::exists(users));
  EXPECT_NE(vx::os::read_file(users).find("mallory"), std::string::npos);
  // Removes the stored user so that later tests do not find it.
  put_file(users, std::nullopt);
}

}  // namespace
}  // namespace vx::server::testing
