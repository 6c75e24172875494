// The signed cookie session: signing, refusal of tampered or foreign cookies, the cookie's
// attributes, flash messages, and the test client's session transaction.
#include "demo_app.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace vx::web;
using namespace vx::web::testing;

namespace {

// Exercises the signed session cookie at three levels: the signer alone, an application driven
// through TestClient, and the same kind of application behind a real socket. The signer test
// passes the time in as an argument, so kNow fixes signing and expiry without the wall clock. The
// client tests depend on TestClient keeping cookies between requests: a post stores the cookie and
// a later get sends it back, so the order of requests matters. Applications and clients are built
// inside the tests, so no session carries over from one test to the next.
const std::int64_t kNow = 1700000000;

TEST(WebSessionSigner, RoundTripsAndRefusesEverythingElse) {
  SessionSigner signer("secret-one");
  Json data = {{"user_id", 5}, {"user_code", "ayşe"}, {"role", "admin"}, {"ratio", 0.5}};
  std::string cookie = signer.sign(data, kNow);
  ASSERT_EQ(signer.unsign(cookie, 3600, kNow + 10), data);

  // 3000 equal characters shrink to almost nothing, so a cookie under 200 characters proves that
  // the payload was compressed. The leading dot marks that form, and unsign must undo it.
  Json big = {{"text", std::string(3000, 'x')}};
  std::string compressed = signer.sign(big, kNow);
  EXPECT_EQ(compressed.front(), '.');
  EXPECT_LT(compressed.size(), 200u);
  EXPECT_EQ(signer.unsign(compressed, 3600, kNow), big);

  // The swap guarantees a real change: an 'A' becomes 'B' and any other character becomes 'A', so
  // the altered cookie can never equal the original.
  std::string flipped_payload = cookie;
  flipped_payload[2] = flipped_payload[2] == 'A' ? 'B' : 'A';
  std::string flipped_signature = cookie;
  flipped_signature.back() = flipped_signature.back() == 'A' ? 'B' : 'A';
  std::string other_time = signer.sign(data, kNow + 1);
  // Joins everything before the last dot of one cookie to the signature of the same data signed a
  // second later. Both halves are genuine. If the signature did not cover the time, both
  // signatures would be equal and the splice would be accepted.
  std::string spliced = cookie.substr(0, cookie.rfind('.')) + other_time.substr(other_time.rfind('.'));
  // These are all checked at kNow, so age is never the reason for a refusal. The last entry is
  // signed correctly with the right key but holds an array, which shows that a valid signature is
  // not enough: session data must be an object.
  const std::string refused[] = {
      "",
      "garbage",
      "a.b",
      "a.b.c",
      "...",
      flipped_payload,
      flipped_signature,
      spliced,
      SessionSigner("secret-two").sign(data, kNow),
      SessionSigner("secret-one", "other-salt").sign(data, kNow),
      signer.sign(Json::array({1, 2}), kNow),
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(signer.unsign(c, 3600, kNow));
  }
  // The cookie is 3601 seconds old against a limit of 3600. The same signer accepted it earlier at
  // kNow + 10, so an earlier success must not spare it the age check.
  EXPECT_FALSE(signer.unsign(cookie, 3600, kNow + 3601)) << "expired signature accepted";
  // A cookie this signer has verified before is still checked against another signer's key.
  EXPECT_FALSE(SessionSigner("secret-two").unsign(cookie, 3600, kNow + 10));
  EXPECT_EQ(signer.unsign(cookie, 3600, kNow + 20), data);
}

// Gives an empty string when the answer sets no cookie; the tests compare with "" to show that
// nothing was sent.
std::string set_cookie_of(const TestResponse& r) { return r.header("Set-Cookie"); }

TEST(WebSession, SurvivesARoundTripAndATamperedCookieIsRefused) {
  auto app = make_demo_app();
  TestClient client(*app);
  TestResponse set = client.post("/session/set", form_options({{"user_id", "5"}, {"lang", "en"}}));
  std::string header = set_cookie_of(set);
  EXPECT_TRUE(header.starts_with("session=")) << header;
  EXPECT_NE(header.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(header.find("; Path=/"), std::string::npos);
  EXPECT_EQ(header.find("SameSite"), std::string::npos);
  EXPECT_EQ(header.find("Expires"), std::string::npos) << "a browser-session cookie got an expiry";
  EXPECT_EQ(client.get("/session/get").json(), Json({{"lang", "en"}, {"user_id", "5"}}));
  EXPECT_EQ(set_cookie_of(client.get("/")), "") << "an unchanged browser-session cookie was re-sent";

  // The dereference needs the cookie stored by the post above. After one character is changed, the
  // request does not fail: it is served with an empty session.
  std::string value = *client.cookie("session");
  value[3] = value[3] == 'x' ? 'y' : 'x';
  client.set_cookie("session", value);
  TestResponse tampered = client.get("/session/get");
  EXPECT_EQ(tampered.json(), Json::object());
  // The answer depends on the cookie even when the cookie is refused, so caches must still be
  // told.
  EXPECT_EQ(tampered.header("Vary"), "Cookie");
}

TEST(WebSession, ClearDeletesTheCookie) {
  auto app = make_demo_app();
  TestClient client(*app);
  client.post("/session/set", form_options({{"user_id", "5"}}));
  TestResponse cleared = client.get("/session/clear");
  // Max-Age=0 tells the client to drop the cookie at once, which is why the client holds none
  // afterwards and the next request starts with an empty session.
  EXPECT_NE(set_cookie_of(cleared).find("Max-Age=0"), std::string::npos);
  EXPECT_FALSE(client.cookie("session"));
  EXPECT_EQ(client.get("/session/get").json(), Json::object());
}

TEST(WebSession, PermanentSessionsCarryAnExpiryAndAreRefreshed) {
  AppConfig config;
  config.permanent_session_lifetime = std::chrono::hours(1);
  auto app = make_demo_app(config);
  TestClient client(*app);
  TestResponse set = client.post("/session/set", form_options({{"permanent", "1"}}));
  // Here the expiry comes from the permanent flag set by the form; the same route without it gives
  // a cookie with no Expires.
  EXPECT_NE(set_cookie_of(set).find("; Expires="), std::string::npos);
  EXPECT_NE(set_cookie_of(client.get("/")).find("; Expires="), std::string::npos)
      << "a permanent session is re-sent even when the request did not touch it";
}

TEST(WebSession, RoundTripOverASocket) {
  auto app = make_demo_app();
  LiveServer server(*app);
  std::string body = "user_id=9";
  Reply set = raw_exchange(server.port(),
                           "POST /session/set HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
  std::string cookie = set.headers.get("Set-Cookie");
  // A client sends back just the name=value pair, so the attributes from the first ';' on are cut
  // off.
  cookie = cookie.substr(0, cookie.find(';'));
  ASSERT_TRUE(cookie.starts_with("session="));
  auto get = [&](const std::string& c) {
    return raw_exchange(server.port(), "GET /session/get HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " + c +
                                           "\r\n\r\n");
  };
  // Form fields arrive as text, so the value is the string "9" and not a number.
  EXPECT_EQ(get(cookie).body, "{\"user_id\":\"9\"}\n");
  std::string tampered = cookie;
  // "session=" fills indexes 0 to 7, so index 10 is the third character of the value and the
  // cookie's name stays intact.
  tampered[10] = tampered[10] == 'Q' ? 'R' : 'Q';
  EXPECT_EQ(get(tampered).body, "{}\n");
}

TEST(WebSession, TransactionWritesTheSessionBeforeARequest) {
  auto app = make_demo_app();
  TestClient client(*app);
  client.session_transaction([](Session& s) {
    s.set("user_id", 7);
    s.set("role", "admin");
  });
  EXPECT_EQ(client.get("/session/get").json(), Json({{"role", "admin"}, {"user_id", 7}}));
  client.session_transaction([](Session& s) {
    // The second transaction starts from the session the first one stored, and the number 7 is
    // still a number. Erasing one key must leave the other in place.
    EXPECT_EQ(s.get("user_id"), 7);
    s.erase("role");
  });
  EXPECT_EQ(client.session(), Json({{"user_id", 7}}));
}

TEST(WebSession, WithoutASecretKeyWritingFails) {
  AppConfig config;
  App app(config);
  // The empty logger discards the expected exception; the test sees the failure through the 500
  // status alone.
  app.set_exception_logger([](const Request&, std::exception_ptr) {});
  app.route("/", {"GET"}, "index", [](Request&) {
    current_session().set("x", 1);
    return text("written");
  });
  TestClient client(app);
  EXPECT_EQ(client.get("/").status(), 500);
}

TEST(WebFlash, MessagesWithCategoriesAreShownOnce) {
  auto app = make_demo_app();
  TestClient client(*app);
  client.post("/flash", form_options({{"message", "Kaydedildi"}, {"category", "success"}}));
  // The first post does not follow its redirect, so its message waits in the session. The final
  // true makes this one go on to /flashes, where both messages appear in the order they were
  // added.
  TestResponse shown = client.post("/flash", form_options({{"message", "Hata"}, {"category", "danger"}}, true));
  EXPECT_EQ(shown.history, (std::vector<std::string>{"/flash", "/flashes"}));
  Json pairs = Json::array({Json::array({"success", "Kaydedildi"}), Json::array({"danger", "Hata"})});
  EXPECT_EQ(shown.json(), Json({{"again", {"Kaydedildi", "Hata"}}, {"messages", pairs}}));
  // Showing the messages used them up, so the next page has none.
  EXPECT_EQ(client.get("/flashes").json()["messages"], Json::array());

  client.post("/flash", form_options({{"message", "a"}, {"category", "info"}}));
  client.post("/flash", form_options({{"message", "b"}, {"category", "warning"}}));
  // The filter picks by category: of the two waiting messages, just the warning is listed.
  EXPECT_EQ(client.get("/flashes?category=warning").json()["messages"], Json::array({Json::array({"warning", "b"})}));
}

}  // namespace
