// The request hooks on a small application: timing line, request and session rows, error rows
// and the store-connection closer.
#include "app/telemetry/request_telemetry.h"
#include "app/telemetry/session_key.h"
#include "app/telemetry/store_connection_closer.h"

#include "telemetry_test_support.h"
#include "platform/web/app.h"
#include "platform/web/context.h"
#include "platform/web/test_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>

namespace vx::telemetry {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Sends requests through a small web application whose hooks write to a fresh operations log, then
// reads the log's tables back to see what was stored. A before-request hook starts the clock; the
// hooks that run after the handler produce the timing line, the request and session rows and, for
// a handler that threw, an error row. The session cookie decides how a session row is keyed, so
// the order of requests within a test matters. The connection closer outlives a single request, so
// the test that installs one has to remove it again.
web::AppConfig test_config() {
  web::AppConfig config;
  config.secret_key = "telemetry-test-secret";
  return config;
}

// An application with the hooks registered as the server registers them, on a fresh log.
struct HookedApp {
  // Declared before app so that it is built first and destroyed last: the log is there for as long
  // as the application whose hooks write to it.
  FacadeFixture log;
  web::App app{test_config()};

  explicit HookedApp(bool with_clock = true) {
    init_telemetry();
    if (with_clock)
      app.before_request([](web::Request&) -> std::optional<web::Response> {
        // Has to run ahead of the handler, because the later hooks log and record nothing for a
        // request without a started clock. Returning nullopt afterwards lets the request go on to
        // its route.
        start_request_clock();
        return std::nullopt;
      });
    app.after_request(after_request_timing);
    // Teardown hooks run in the reverse of their registration, so the closer on the next line runs
    // before this one. Swapping the two would write the error row before the store connection is
    // closed.
    app.teardown_request(teardown_request_telemetry);
    app.teardown_request(teardown_close_duckdb);

    app.route("/ok", {"GET"}, "ok", [](web::Request&) { return web::text("ok"); });
    app.route("/fail", {"GET"}, "fail", [](web::Request&) -> web::Response {
      throw std::runtime_error("kaboom");
    });
    // The user is put into the session while the request is being handled, so the hooks that
    // follow already see it for this same request, although the client had no cookie to send yet.
    app.route("/sign_in/<int:id>/<code>/<role>", {"GET"}, "sign_in", [](web::Request& r) {
      auto& s = web::current_session();
      s.set("user_id", r.view_args["id"]);
      s.set("user_code", r.view_args["code"]);
      s.set("role", r.view_args["role"]);
      return web::text("in");
    });
    app.route("/me", {"GET"}, "me", [](web::Request&) { return web::jsonify(web::current_session().data()); });
  }

  // Ordering by id makes row i belong to the i-th request. The session query has no order, so a
  // test expecting several session rows must look them up by key.
  std::vector<Json> requests() const { return rows(log.db_file(), "SELECT * FROM request_logs ORDER BY id"); }
  std::vector<Json> sessions() const { return rows(log.db_file(), "SELECT * FROM active_sessions"); }
  std::vector<Json> errors() const { return rows(log.db_file(), "SELECT * FROM error_logs ORDER BY id"); }
};

TEST(RequestHooks, EveryRequestIsTimedLoggedAndRecorded) {
  HookedApp h;
  LogCapture captured;
  web::TestClient client(h.app);
  web::TestRequestOptions options;
  // Only the first request carries a forwarding header, so the later rows show the peer address
  // instead.
  options.headers.add("X-Forwarded-For", "10.0.0.1, 10.0.0.2");
  EXPECT_EQ(client.get("/ok?x=1&y=%C3%BC", options).status(), 200);
  EXPECT_EQ(client.get("/missing").status(), 404);
  EXPECT_EQ(client.open("POST", "/ok").status(), 405);

  auto lines = captured.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], MatchesRegex(R"(INFO \[RequestTiming\] GET /ok -> 200 in [0-9]+\.[0-9]ms)"));
  EXPECT_THAT(lines[1], MatchesRegex(R"(INFO \[RequestTiming\] GET /missing -> 404 in [0-9]+\.[0-9]ms)"));
  EXPECT_THAT(lines[2], MatchesRegex(R"(INFO \[RequestTiming\] POST /ok -> 405 in .*)"));

  auto r = h.requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["method"], "GET");
  EXPECT_EQ(r[0]["path"], "/ok");
  EXPECT_EQ(r[0]["endpoint"], "ok");
  EXPECT_EQ(r[0]["ip_address"], "10.0.0.1, 10.0.0.2");  // stored whole
  EXPECT_EQ(r[0]["status_code"], 200);
  EXPECT_EQ(r[0]["query_string"], "x=1&y=%C3%BC");
  EXPECT_EQ(r[0]["user_id"], "");
  EXPECT_GE(r[0]["duration_ms"].get<double>(), 0.0);
  // An unknown path and a known path with the wrong method both leave the endpoint empty; the
  // status code tells them apart.
  EXPECT_EQ(r[1]["endpoint"], "");
  EXPECT_EQ(r[1]["status_code"], 404);
  EXPECT_EQ(r[1]["ip_address"], "127.0.0.1");
  EXPECT_EQ(r[2]["endpoint"], "");
  EXPECT_EQ(r[2]["status_code"], 405);
  EXPECT_TRUE(h.errors().empty());  // HTTP error answers are not failures

  // No cookie and nobody signed in: one "guest" row per peer, describing the latest request.
  auto s = h.sessions();
  // All three requests share one row even though the first was forwarded for other addresses: the
  // key is built from the peer, not from the header.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["session_key"], "guest:127.0.0.1");
  EXPECT_EQ(s[0]["last_path"], "/ok");
  EXPECT_EQ(s[0]["ip_address"], "127.0.0.1");
  // The session row repeats the duration of the third request exactly, so both rows must come from
  // one measurement rather than two readings of the clock.
  EXPECT_EQ(s[0]["last_duration_ms"], r[2]["duration_ms"]);
}

TEST(RequestHooks, AFailingHandlerAnswersAGeneric500AndRecordsAnError) {
  HookedApp h;
  web::TestClient client(h.app);
  // Signs in first so that the failing request has a user; this is also why the failure is the
  // second request row, r[1], further down.
  client.get("/sign_in/5/ayse/user");
  auto answer = client.get("/fail");
  EXPECT_EQ(answer.status(), 500);
  // The exception text belongs in the error row and must not reach the client.
  EXPECT_THAT(answer.body(), Not(HasSubstr("kaboom")));

  auto e = h.errors();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["source_type"], "request");
  EXPECT_EQ(e[0]["source_name"], "fail");
  EXPECT_EQ(e[0]["user_id"], "5");
  EXPECT_EQ(e[0]["path"], "/fail");
  EXPECT_EQ(e[0]["error_message"], "kaboom");
  EXPECT_THAT(e[0]["traceback_text"].get<std::string>(), HasSubstr("std::runtime_error: kaboom"));
  auto r = h.requests();
  ASSERT_EQ(r.size(), 2u);
  // The request row is written for a handler that threw as well, with the status of the answer
  // that replaced it.
  EXPECT_EQ(r[1]["status_code"], 500);
  EXPECT_EQ(r[1]["user_code"], "ayse");
  EXPECT_EQ(r[1]["role"], "user");
}

TEST(RequestHooks, SessionRowsAreKeyedByTheCookieDigestOrUserAndPeer) {
  HookedApp h;
  web::TestClient client(h.app);
  client.get("/sign_in/5/ayse/admin");  // no cookie yet: keyed by the new user id and the peer
  const std::string cookie = client.cookie("session").value();
  client.get("/ok");
  client.get("/me");

  std::map<std::string, Json> by_key;
  for (const Json& row : h.sessions()) by_key[row["session_key"]] = row;
  ASSERT_EQ(by_key.size(), 2u);
  // Presence is asserted before indexing, because operator[] on a map would insert an empty record
  // for an absent key.
  ASSERT_TRUE(by_key.count("5:127.0.0.1"));
  EXPECT_EQ(by_key["5:127.0.0.1"]["last_path"], "/sign_in/5/ayse/admin");
  const std::string digest = sha256_hex(cookie);
  ASSERT_TRUE(by_key.count(digest));
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(by_key[digest]["last_path"], "/me");
  EXPECT_EQ(by_key[digest]["user_code"], "ayse");
  EXPECT_EQ(by_key[digest]["role"], "admin");
}

TEST(RequestHooks, SessionKeyFollowsEachCookieOnOneThread) {
  // Alternating cookies on one thread: each answer is the digest of the cookie just given.
  const std::string a = "a-cookie.value", b = "b-cookie.value";
  for (int round = 0; round < 2; ++round)
    for (const std::string* cookie : {&a, &a, &b, &a, &b, &b}) {
      // The sequence a, a, b, a, b, b has both repeats and switches, so a digest wrongly carried
      // over from an earlier call would show up here.
      EXPECT_EQ(browser_session_key(*cookie, Json(), "127.0.0.1"), sha256_hex(*cookie));
      EXPECT_EQ(browser_session_key("", Json(7), "10.0.0.1"), "7:10.0.0.1");
    }
  // Without this, a digest function returning one constant would pass the comparisons above.
  EXPECT_NE(sha256_hex(a), sha256_hex(b));
}

TEST(RequestHooks, BrowserRequestWithoutPeerOrForwardingAndWithBadQueryBytes) {
  HookedApp h;
  // The literal is split after \xff because a hex escape takes in as many hex digits as follow,
  // and "b" is one. The request is built by hand, without the test client, so it has no peer
  // address.
  web::Request request("GET", "/ok?a=\xff" "b\xef\xbf\xbd");
  EXPECT_EQ(h.app.handle(std::move(request)).status, 200);
  auto r = h.requests().at(0);
  EXPECT_EQ(r["ip_address"], "");
  EXPECT_EQ(r["query_string"], "a=b\xef\xbf\xbd");  // the ill-formed byte goes, a real U+FFFD stays
  EXPECT_EQ(h.sessions().at(0)["session_key"], "guest:");
}

TEST(RequestHooks, SecretsInTheQueryStringAreNotStored) {
  // A link with a token or a password in its query must not leave them in the operations log,
  // while the rest of the query stays as it came.
  struct Case {
    // Names are compared without regard to case and after percent-decoding, but stored as they
    // came: "pass%77ord" decodes to "password", so its value is masked while its name keeps the
    // %77. "keyword" and "monkey" merely contain "key" and stay readable. A name without "=" has
    // no value to mask, whereas "token=" gets the mask even for an empty value.
    const char* query;
    const char* stored;
  } cases[] = {
      {"password=hunter2&q=1", "password=***&q=1"},
      {"TOKEN=abc&Key=k1&secret=s&keep=1", "TOKEN=***&Key=***&secret=***&keep=1"},
      {"api_key=AIza&access-token=t&new_password=p", "api_key=***&access-token=***&new_password=***"},
      {"pass%77ord=x&keyword=shown&monkey=shown", "pass%77ord=***&keyword=shown&monkey=shown"},
      {"password&token=", "password&token=***"},
      {"a=1&&b=2", "a=1&&b=2"},
  };
  HookedApp h;
  web::TestClient client(h.app);
  for (const Case& c : cases) client.get(std::string("/ok?") + c.query);
  auto r = h.requests();
  // Fatal on a mismatch, since the loop below pairs row i with case i.
  ASSERT_EQ(r.size(), std::size(cases));
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i]["query_string"], cases[i].stored) << cases[i].query;
}

TEST(RequestHooks, WithoutAStartedClockNothingIsLoggedOrRecorded) {
  HookedApp h(/*with_clock=*/false);
  LogCapture captured;
  web::TestClient client(h.app);
  EXPECT_EQ(client.get("/ok").status(), 200);
  EXPECT_TRUE(captured.lines().empty());
  EXPECT_TRUE(h.requests().empty());
  EXPECT_TRUE(h.sessions().empty());
}

TEST(RequestHooks, AnUnusableLogChangesNoAnswer) {
  HookedApp h;
  fs::remove_all(h.log.dir.path / "config");
  // The stream is a temporary closed at the end of this statement, so a plain file stands where
  // the log's directory was before the first request arrives.
  std::ofstream(h.log.dir.path / "config") << "not a directory";
  web::TestClient client(h.app);
  EXPECT_EQ(client.get("/ok").body(), "ok");
  EXPECT_EQ(client.get("/fail").status(), 500);
}

TEST(RequestHooks, TheStoreConnectionIsClosedFirstAtEveryTeardownAndItsFailureIgnored) {
  HookedApp h;
  std::vector<std::pair<std::string, std::int64_t>> calls;  // path, error rows already written
  set_store_connection_closer([&] {
    // Counting the rows at the moment of the call shows the order of the teardown hooks: 0 during
    // "/fail" means that its error is not recorded yet.
    calls.emplace_back(web::current_request().path(), count(h.log.db_file(), "error_logs"));
    throw std::runtime_error("closing failed");
  });
  web::TestClient client(h.app);
  EXPECT_EQ(client.get("/ok").status(), 200);
  EXPECT_EQ(client.get("/fail").status(), 500);
  EXPECT_EQ(client.get("/nowhere").status(), 404);
  // The closer captures the local vector by reference, so it must be removed before the test ends.
  // The request after it shows that a null closer is skipped: calls stays at 3.
  set_store_connection_closer(nullptr);
  client.get("/ok");

  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].first, "/ok");
  EXPECT_EQ(calls[1], (std::pair<std::string, std::int64_t>("/fail", 0)));  // before the error row
  EXPECT_EQ(calls[2].first, "/nowhere");
  EXPECT_EQ(h.errors().size(), 1u);  // the other teardown hook still ran
}

TEST(RequestHooks, TimingLineShowsOneHalfEvenDecimal) {
  // 0.25 is exact in binary, a true tie that goes to the even digit, 0.2. The double nearest 0.35
  // lies slightly below it and so gives 0.3. 999.96 carries over into a fourth digit before the
  // point.
  const std::pair<double, const char*> cases[] = {
      {12.34, "12.3"}, {0.25, "0.2"}, {0.35, "0.3"}, {1.0, "1.0"}, {999.96, "1000.0"}};
  for (const auto& [ms, shown] : cases)
    EXPECT_EQ(format_request_timing("GET", "/a b", 201, ms), std::string("[RequestTiming] GET /a b -> 201 in ") + shown + "ms");
}

}  // namespace
}  // namespace vx::telemetry
