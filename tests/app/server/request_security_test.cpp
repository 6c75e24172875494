// The running application as an attacker meets it: bodies streamed at the sign-in page and the
// logo upload on a loopback socket, the safety headers of its pages, sessions that end on the
// server, sign-in throttling keyed by the socket's peer, the logo served with its own type, and
// uploads on a full disk answered with their cause.
#include "server_test_support.h"

#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "platform/web/server.h"
#include "support/loopback_http.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vx::server::testing {
namespace {

using test_support::answer_header;
using test_support::answer_status;
using test_support::LoopbackConnection;

// A live server of the application on an ephemeral loopback port.
struct Live {
  explicit Live(const web::App& app, web::ServerOptions options = {}) : server(app, [&] {
    options.host = "127.0.0.1";
    options.port = 0;
    return options;
  }()) {
    server.start();
  }
  ~Live() { server.stop(); }
  int port() const { return server.port(); }
  web::Server server;
};

void install_users() {
  put_file(base_dir() / "config" / "company_profile.json", Json{{"name", "Acme"}, {"email", "a@b.c"}}.dump());
  ASSERT_TRUE(users::save_users(
      {{"admin", {{"id", 1}, {"password", "Admin-pass-1"}, {"role", "admin"}, {"last_password_change", "2099-01-01"}}},
       {"ayse", {{"id", 2}, {"password", "Ayse-pass-1"}, {"role", "user"}, {"last_password_change", "2099-01-01"}}}}));
  put_file(base_dir() / "config" / "users_state.json", std::nullopt);
  users::sign_in_throttle().set_options({});
}

// A browser in front of the application: its requests come from a peer address, not from the
// in-process test client, so every one passes the session re-check as a real one does.
struct Browser {
  explicit Browser(web::App& a) : app(a) {}
  web::App& app;
  std::string peer = "192.0.2.9";
  std::string cookie;
  web::Headers extra;

  web::Response send(const std::string& method, const std::string& target, const std::string& body = "",
                     const std::string& type = "application/x-www-form-urlencoded") {
    web::Request r(method, target);
    r.remote_addr = peer;
    r.headers.add("Host", "localhost");
    for (const auto& [k, v] : extra) r.headers.add(k, v);
    if (!cookie.empty()) r.headers.add("Cookie", "session=" + cookie);
    if (method == "POST") {
      r.headers.add("Content-Type", type);
      r.headers.add("Content-Length", std::to_string(body.size()));
      r.body = body;
    }
    web::Response answer = app.handle(std::move(r));
    for (const auto& [k, v] : answer.headers)
      if (k == "Set-Cookie" && v.starts_with("session=")) cookie = v.substr(8, v.find(';') - 8);
    return answer;
  }
  bool sign_in(const std::string& code, const std::string& password) {
    return send("POST", "/login", "user_code=" + code + "&password=" + password).status == 302;
  }
  // Whether the cookie still signs a user in: the admin page answers, the guard does not send
  // the browser to the sign-in page.
  bool signed_in() { return send("GET", "/admin_dashboard").location() != "/login"; }
};

TEST(RequestSecurity, TwoGibibytesAtTheSignInPageAndTheLogoUploadAreCutOffAtTheLimit) {
  install_users();
  TestApp t = make_app();
  Live live(*t.app);
  struct Case {
    const char* name;
    std::string path;
    std::string type;
    bool chunked;
    std::uint64_t limit;
  } cases[] = {
      {"sign-in, chunked", "/login", "application/x-www-form-urlencoded", true, 16 * 1024},
      {"sign-in, declared", "/login", "application/x-www-form-urlencoded", false, 16 * 1024},
      {"logo, chunked multipart", "/upload_logo", "multipart/form-data; boundary=b", true, 10 << 20},
      {"logo, chunked bytes", "/upload_logo", "application/octet-stream", true, 10 << 20},
      {"logo, declared", "/upload_logo", "multipart/form-data; boundary=b", false, 10 << 20},
  };
  const std::uint64_t two_gib = std::uint64_t(2) << 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::reset_peak_resident();
    const std::uint64_t before = test_support::resident_kib();
    LoopbackConnection conn(live.port(), "127.0.0.1", 64 * 1024);
    std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: " + c.type + "\r\n" +
                       (c.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                  : "Content-Length: " + std::to_string(two_gib) + "\r\n") +
                       "\r\n";
    std::string prefix = c.type.starts_with("multipart")
                             ? "--b\r\nContent-Disposition: form-data; name=\"logo\"; filename=\"big.png\"\r\n\r\n"
                             : "";
    auto r = conn.stream_body(head + (c.chunked ? "" : prefix), two_gib, c.chunked);
    // The kernel's counters are kept per thread in batches: a peak a little under the start is
    // no growth.
    const std::uint64_t peak = test_support::peak_resident_kib();
    const std::uint64_t growth_kib = peak > before ? peak - before : 0;
    EXPECT_EQ(answer_status(r.answer), 413) << r.answer.substr(0, 300);
    EXPECT_LT(r.body_bytes_sent, c.limit + (std::uint64_t(2) << 20)) << "the answer came only after the limit was far passed";
    EXPECT_LT(growth_kib, 64u * 1024) << "resident memory grew by " << growth_kib << " KiB";
    EXPECT_TRUE(conn.closed_by_peer_within(std::chrono::seconds(30)));
    if (std::getenv("VX_SHOW_MEMORY"))
      std::printf("%s: answered after %llu body bytes, resident growth %llu KiB\n", c.name,
                  static_cast<unsigned long long>(r.body_bytes_sent), static_cast<unsigned long long>(growth_kib));
  }
  // The server is still there for everyone else.
  LoopbackConnection after(live.port());
  after.send_all("GET /login HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer_status(after.read_answer()), 200);
}

TEST(RequestSecurity, PagesCarryTheSafetyHeadersAndTheCookieIsSecureOverHttps) {
  install_users();
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    ServerSettings settings = test_settings();
    settings.https = https;
    TestApp t = make_app({}, settings);
    Live live(*t.app);
    LoopbackConnection conn(live.port());
    conn.send_all("POST /login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 40\r\n\r\nuser_code=admin&password=Admin-pass-1xxx");
    std::string failed = conn.read_answer();
    EXPECT_EQ(answer_status(failed), 200);
    EXPECT_EQ(answer_header(failed, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer_header(failed, "Referrer-Policy"), "same-origin");
    EXPECT_EQ(answer_header(failed, "X-Frame-Options"), "SAMEORIGIN");
    conn.send_all("POST /login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 37\r\n\r\nuser_code=admin&password=Admin-pass-1");
    std::string signed_in = conn.read_answer();
    ASSERT_EQ(answer_status(signed_in), 302);
    std::string cookie = answer_header(signed_in, "Set-Cookie");
    EXPECT_EQ(cookie.find("; Secure") != std::string::npos, https) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_EQ(cookie.find("SameSite"), std::string::npos);
  }
}

TEST(RequestSecurity, SessionsEndOnTheServer) {
  install_users();
  TestApp t = make_app();
  web::App& app = *t.app;

  // Sign-out: the cookie the browser held, kept by anyone, no longer signs in.
  Browser a(app);
  ASSERT_TRUE(a.sign_in("admin", "Admin-pass-1"));
  const std::string kept = a.cookie;
  a.send("GET", "/logout");
  Browser replay(app);
  replay.cookie = kept;
  EXPECT_FALSE(replay.signed_in()) << "the signed-out cookie still worked";
  Browser again(app);
  ASSERT_TRUE(again.sign_in("admin", "Admin-pass-1"));
  EXPECT_TRUE(again.signed_in()) << "a new sign-in is not affected";

  // A password change ends the user's other sessions, not the one that made it.
  Browser one(app), two(app);
  ASSERT_TRUE(one.sign_in("ayse", "Ayse-pass-1"));
  ASSERT_TRUE(two.sign_in("ayse", "Ayse-pass-1"));
  web::Response changed = one.send("POST", "/change_password",
                                   "old_password=Ayse-pass-1&new_password=Ayse-pass-2&confirm_password=Ayse-pass-2");
  ASSERT_NE(changed.body.find("\"success\":true"), std::string::npos) << changed.body;
  EXPECT_EQ(two.send("GET", "/admin_dashboard").location(), "/login");
  EXPECT_EQ(one.send("GET", "/admin_dashboard").location(), "/dashboard") << "the changing session stays signed in";

  // An administrator's new password for a user, and a deletion, end the user's sessions.
  Browser user(app);
  ASSERT_TRUE(user.sign_in("ayse", "Ayse-pass-2"));
  again.send("POST", "/update_user", "user_key=ayse&customer_display_name=A&password=Reset-1");
  EXPECT_EQ(user.send("GET", "/admin_dashboard").location(), "/login");
  ASSERT_TRUE(user.sign_in("ayse", "Reset-1"));
  again.send("POST", "/delete_user", "user_key=ayse");
  EXPECT_EQ(user.send("GET", "/admin_dashboard").location(), "/login");
  // The code comes back as a new user with a new id: the old cookie does not act for it.
  again.send("POST", "/add_user", "customer_code=ayse&customer_display_name=A&password=New-1&role=admin");
  EXPECT_EQ(users::load_users()["ayse"]["id"], 3);
  EXPECT_EQ(user.send("GET", "/admin_dashboard").location(), "/login");

  // A session made before sessions had ids ends with the user's next epoch at its sign-out.
  const Json legacy = {{"user_id", 1}, {"user_code", "admin"}, {"role", "admin"}, {"display_name", "Acme"}};
  Browser old(app);
  old.cookie = app.session_cookie_value(web::Session(legacy, false));
  const std::string old_cookie = old.cookie;
  EXPECT_TRUE(old.signed_in());
  old.send("GET", "/logout");
  Browser old_replay(app);
  old_replay.cookie = old_cookie;
  EXPECT_FALSE(old_replay.signed_in());
}

TEST(RequestSecurity, TheThrottleCountsBySocketPeerUnlessAProxyIsTrusted) {
  // Failed sign-ins with a different user code each from one peer, each claiming another address
  // in X-Forwarded-For: beyond ten accounts the peer's own count holds the next attempts for a
  // while before they are checked, unless the peer is a trusted proxy, whose forwarded addresses
  // are then counted each on its own. A right password is never refused for it.
  install_users();
  // Every attempt is made at one moment: however slowly the checks run, no delay runs out
  // between them.
  users::sign_in_throttle().set_clock([] { return users::SignInThrottle::Clock::time_point{} + std::chrono::hours(1); });
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted proxy" : "no trusted proxy");
    users::sign_in_throttle().set_options({});
    std::vector<int> held_at;
    int attempt = 0;
    users::set_throttle_hold([&](std::chrono::milliseconds) { held_at.push_back(attempt); });
    ServerSettings settings = test_settings();
    if (trusted) settings.trusted_proxies = {"192.0.2.9"};
    TestApp t = make_app({}, settings);
    for (attempt = 0; attempt < 15; ++attempt) {
      Browser b(*t.app);
      b.extra.add("X-Forwarded-For", "203.0.113." + std::to_string(attempt));
      EXPECT_EQ(b.send("POST", "/login", "user_code=nobody" + std::to_string(attempt) + "&password=x").status, 200)
          << attempt;
    }
    Browser next(*t.app);
    next.extra.add("X-Forwarded-For", "203.0.113.200");
    EXPECT_EQ(next.send("POST", "/login", "user_code=admin&password=Admin-pass-1").status, 302);
    users::set_throttle_hold({});
    const std::vector<int> expected = trusted ? std::vector<int>{} : std::vector<int>{11, 12, 13, 14, 15};
    EXPECT_EQ(held_at, expected);
  }
  users::sign_in_throttle().set_clock({});
}

TEST(RequestSecurity, TheLogoIsServedWithTheTypeOfItsBytes) {
  install_users();
  TestApp t = make_app();
  Browser admin(*t.app);
  ASSERT_TRUE(admin.sign_in("admin", "Admin-pass-1"));
  struct Case {
    std::string bytes;
    const char* type;
    const char* policy;
  } cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>", "image/svg+xml", "sandbox"},
      {std::string("\x89PNG\r\n\x1A\n\0\0", 10), "image/png", ""},
      {"GIF89a..", "image/gif", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::string body = "--b\r\nContent-Disposition: form-data; name=\"logo\"; filename=\"logo\"\r\n\r\n" + c.bytes +
                       "\r\n--b--\r\n";
    ASSERT_EQ(admin.send("POST", "/upload_logo", body, "multipart/form-data; boundary=b").status, 200);
    web::Response served = admin.send("GET", "/static/images/company_logo.png");
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.content_type(), c.type);
    EXPECT_EQ(served.headers.get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(served.headers.get("Content-Security-Policy"), c.policy);
  }
  put_file(base_dir() / "static" / "images" / "company_logo.png", std::nullopt);
}

TEST(RequestSecurity, AnUploadOnAFullDiskAnswersTheAppsJsonErrorWithItsCause) {
  install_users();
  TestApp t = make_app();
  // The folder uploads are spooled to becomes a file system of 1 MiB of its own.
  const fs::path spool = base_dir() / "DataSet" / "temp";
  const test_support::SmallDisk disk(spool, "1m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  Browser admin(*t.app);
  ASSERT_TRUE(admin.sign_in("admin", "Admin-pass-1"));
  Live live(*t.app);
  auto post = [&](const std::string& path, const std::string& field, const std::string& file, std::size_t bytes) {
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + file +
                             "\"\r\n\r\nid\n" + std::string(bytes, '7') + "\r\n--b--\r\n";
    LoopbackConnection conn(live.port());
    conn.send_all("POST " + path + " HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost\r\nCookie: session=" +
                  admin.cookie + "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    return conn.read_answer();
  };
  struct Case {
    const char* path;
    const char* field;
    const char* file;
    std::size_t bytes;
  } cases[] = {
      {"/datasource/upload_db_file", "file", "big.csv", std::size_t(2) << 20},
      {"/datasource/upload_db_file", "file", "bigger.csv", std::size_t(6) << 20},
      {"/upload_logo", "logo", "logo.png", std::size_t(3) << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.bytes));
    const std::string answer = post(c.path, c.field, c.file, c.bytes);
    EXPECT_EQ(answer_status(answer), 507) << answer.substr(0, 400);
    EXPECT_EQ(answer_header(answer, "Content-Type"), "application/json") << answer.substr(0, 400);
    const Json reply = Json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
    EXPECT_EQ(reply["success"], false);
    // The session has no language of its own: Turkish, naming the cause.
    EXPECT_EQ(reply["message"], "Yükleme kaydedilemedi: Diskte yer kalmadı (No space left on device). Diskte yer açıp tekrar deneyin.");
    EXPECT_EQ(reply["error"], reply["message"]);
    EXPECT_TRUE(fs::is_empty(spool)) << "nothing half-written is left";
  }
  // An upload that fits is taken without a restart.
  const std::string fits = post("/datasource/upload_db_file", "file", "small.csv", 256 * 1024);
  ASSERT_EQ(answer_status(fits), 200) << fits.substr(0, 400);
  const Json saved = Json::parse(fits.substr(fits.find("\r\n\r\n") + 4));
  EXPECT_EQ(saved["success"], true);
  std::error_code ec;
  fs::remove(saved.value("path", std::string()), ec);
  EXPECT_TRUE(fs::is_empty(spool));
}

}  // namespace
}  // namespace vx::server::testing
