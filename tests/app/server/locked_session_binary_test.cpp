// A locked session of the built server, in production over real sockets, writes nothing until it
// is unlocked: every write is refused in the session's language (JSON for a script, the error
// page for a browser) and stores nothing, while reads answer, the password re-check and the unlock
// work and a sign-out signs out.
#include "server_child.h"
#include "server_test_support.h"

#include "platform/json/json.h"
#include "platform/os/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kAdminPassword = "admin-pass-1";
// Keyed by the language code that locked_admin takes. The texts are compared with the server's
// answers word for word, so a changed translation has to be changed here too.
const std::map<std::string, std::string> kLocked = {
    {"tr", "Oturum kilitli: bu istek yapılmadı. Devam etmek için önce şifrenizle kilidi açın."},
    {"en", "The session is locked: this request was not carried out. Unlock it with your password first."}};

// The session cookie an answer sets, else `kept`.
std::string cookie_after(const Reply& r, const std::string& kept) {
  // The value starts 8 characters on, after "session=", and ends before the next ";" or line end:
  // "session=abc; Path=/" gives "abc". An answer that sets no cookie leaves the caller's one in
  // use.
  const std::size_t at = r.head.find("session=");
  if (at == std::string::npos) return kept;
  return r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
}

// One exchange with further header lines ("Name: value\r\n" each).
Reply exchange_with(int port, const std::string& method, const std::string& path, const std::string& cookie,
                    const std::string& headers, const std::string& content_type = {}, const std::string& body = {}) {
  // A failed connection or send gives a default Reply, so the failure shows up in the caller's
  // check of the status or body.
  const int fd = connect_loopback(port);
  if (fd < 0) return {};
  std::string request = method + " " + path + " HTTP/1.0\r\nHost: localhost\r\n" + headers;
  if (!cookie.empty()) request += "Cookie: session=" + cookie + "\r\n";
  if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
  // Content-Length is sent for an empty body as well, as 0, so the server need not guess whether a
  // body follows.
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return {};
  }
  return read_reply(fd);
}

// Each test gets a fixture of its own, hence a fresh folder, a fresh server and an administrator
// with the initial password. `child` is declared after `base` and so is destroyed first, while its
// folder still exists.
class LockedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    // The stores are put in place before the server starts. A failed ASSERT in SetUp keeps the
    // test body from running against a server that is not there.
    put_file(base.path / "config" / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    put_file(base.path / "config" / "subjects.json", R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true, "etl": []}]})");
    child = std::make_unique<Child>(base.path, std::vector<std::string>{},
                                    std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                                             std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword,
                                                             "PORT=0"});
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
  }

  // A signed-in administrator session, locked, in `lang`.
  std::string locked_admin(const std::string& lang) {
    std::string admin = sign_in(port, "admin", kAdminPassword);
    EXPECT_FALSE(admin.empty()) << child->console();
    // The language has to be chosen before the lock, since a locked session is refused
    // /set_language as well. The cookie is taken over after each step, because an answer may
    // replace it.
    admin = cookie_after(exchange(port, "GET", "/set_language/" + lang, admin), admin);
    const Reply locked = exchange(port, "POST", "/api/lock_session", admin);
    EXPECT_EQ(locked.json().value("success", false), true) << locked.body;
    return cookie_after(locked, admin);
  }

  // A missing file reads as empty text. SetUp writes no dashboards.json, so a refused request that
  // created one would still show as a difference.
  std::string config(const char* name) {
    const fs::path file = base.path / "config" / name;
    return fs::exists(file) ? os::read_file(file) : std::string();
  }

  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
};

const std::string kNewAdmin = form_text({{"customer_code", "yeni"}, {"customer_display_name", "Yeni"},
                                         {"password", "yeni-pass-1"}, {"role", "admin"}});

TEST_F(LockedSession, ALockedAdministratorSessionWritesNothingUntilItIsUnlocked) {
  std::string admin = locked_admin("tr");
  // Taken after the sign-in, the language switch and the lock, so that whatever those stored is
  // already included and any later difference comes from a request that should have been refused.
  const std::string users_before = config("users.json"), dashboards_before = config("dashboards.json");
  struct Write {
    const char* method;
    std::string path;
    const char* content_type;
    std::string body;
  };
  // The two GET requests are here because they change something despite their method: a rule that
  // let every GET through would miss them.
  const std::vector<Write> writes = {
      {"POST", "/add_user", "application/x-www-form-urlencoded", kNewAdmin},
      {"POST", "/api/dashboards", "application/json", R"({"name": "Kilitliyken", "subject_id": 1, "layout": []})"},
      {"POST", "/change_password", "application/x-www-form-urlencoded",
       form_text({{"old_password", kAdminPassword}, {"new_password", "yeni-sifre-1"}, {"confirm_password", "yeni-sifre-1"}})},
      {"GET", "/set_language/en", "", ""},
      {"GET", "/toggle_view_mode", "", ""},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(std::string(w.method) + " " + w.path);
    const Reply r = exchange(port, w.method, w.path, admin, w.content_type, w.body);
    EXPECT_EQ(r.status, 403) << r.body.substr(0, 300);
    // The whole object is compared, so an extra or missing member fails too. The refusal after
    // /set_language/en must still be Turkish, which shows that the switch did not take effect.
    EXPECT_EQ(r.json(), (Json{{"error", kLocked.at("tr")}, {"message", kLocked.at("tr")}, {"success", false}})) << r.body.substr(0, 300);
    admin = cookie_after(r, admin);
  }
  // A browser's form post gets the error page.
  const Reply page = exchange_with(port, "POST", "/add_user", admin, "Accept: text/html\r\n", "application/x-www-form-urlencoded", kNewAdmin);
  EXPECT_EQ(page.status, 403);
  EXPECT_THAT(page.body, HasSubstr(kLocked.at("tr")));
  EXPECT_THAT(page.body, HasSubstr("data-vx-unlock")) << "the page shows the lock screen";

  EXPECT_EQ(config("users.json"), users_before) << "no user was made, no password changed";
  EXPECT_EQ(config("dashboards.json"), dashboards_before);
  // sign_in gives an empty cookie when it is refused, so this shows that the account does not
  // exist; the next line shows that the old password still works. Both use sessions of their own
  // and leave the locked one alone.
  EXPECT_TRUE(sign_in(port, "yeni", "yeni-pass-1").empty());
  EXPECT_FALSE(sign_in(port, "admin", kAdminPassword).empty()) << "the password is unchanged";

  // Reads answer as before; the password re-check answers and leaves the lock up.
  EXPECT_EQ(exchange(port, "GET", "/api/dashboards", admin).status, 200);
  const Reply users_page = exchange_with(port, "GET", "/user_management", admin, "Accept: text/html\r\n");
  EXPECT_EQ(users_page.status, 200);
  EXPECT_THAT(users_page.body, HasSubstr("data-vx-unlock"));
  const Reply verified = exchange(port, "POST", "/api/verify_password", admin, "application/json",
                                  Json{{"password", kAdminPassword}}.dump());
  EXPECT_EQ(verified.json(), (Json{{"success", true}})) << verified.body;
  admin = cookie_after(verified, admin);
  // Proving the password is not unlocking: the same form is still refused after a successful
  // re-check.
  EXPECT_EQ(exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded", kNewAdmin).status, 403);

  // Unlocked, the same session writes again.
  const Reply unlocked = exchange(port, "POST", "/api/unlock_session", admin, "application/x-www-form-urlencoded",
                                  form_text({{"password", kAdminPassword}}));
  ASSERT_EQ(unlocked.json().value("success", false), true) << unlocked.body;
  admin = cookie_after(unlocked, admin);
  // The very form refused three times above now succeeds, so the lock was the reason for those
  // refusals and not a fault in the form.
  const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded", kNewAdmin);
  EXPECT_EQ(added.json().value("success", false), true) << added.body;
}

TEST_F(LockedSession, TheRefusalIsInTheSessionsLanguageAndASignOutStillSignsOut) {
  const std::string admin = locked_admin("en");
  const Reply refused = exchange(port, "POST", "/api/dashboards", admin, "application/json", R"({"name": "x", "subject_id": 1})");
  EXPECT_EQ(refused.status, 403);
  // A missing "message" reads as empty text and fails here, as would the Turkish sentence.
  EXPECT_EQ(refused.json().value("message", ""), kLocked.at("en")) << refused.body;

  const Reply out = exchange(port, "GET", "/logout", admin);
  EXPECT_EQ(out.status, 302);
  EXPECT_THAT(out.head, HasSubstr("Location: /login"));
  const std::string after = cookie_after(out, admin);
  // The cookie from before the sign-out is sent again on purpose: 401 shows that the server itself
  // ended the session, where a mere replacement of the browser's cookie would leave the old one
  // working. The next line checks the cookie held after the sign-out.
  EXPECT_EQ(exchange(port, "GET", "/api/dashboards", admin).status, 401) << "the locked session's cookie is ended";
  EXPECT_EQ(exchange(port, "GET", "/api/dashboards", after).status, 401);
}

}  // namespace
}  // namespace vx::server::testing
