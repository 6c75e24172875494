// URL matching, automatic HEAD/OPTIONS, standard error answers and URL building, through the
// in-process client and over a real loopback socket.
#include "demo_app.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace vx::web;
using namespace vx::web::testing;

namespace {

struct RouteCase {
  const char* method;
  const char* path;
  int status;
  // An empty string is not the same as nullptr: it demands an empty body, as the HEAD and OPTIONS
  // rows do.
  const char* body;   // exact body, or nullptr to skip
  const char* allow;  // expected Allow header, or nullptr to skip
};

class WebRouting : public ::testing::TestWithParam<std::string> {
 protected:
  // The app must be declared before the transport, which is built from it. Members are destroyed
  // in reverse order, so the transport goes first.
  std::unique_ptr<App> app = make_demo_app();
  std::unique_ptr<Transport> transport = make_transport(GetParam(), *app);
};

TEST_P(WebRouting, TableOfRequests) {
  // Allow is compared as exact text, so its alphabetical order matters. OPTIONS is listed for each
  // route shown, and HEAD wherever GET is. An encoded slash does not get a filename past a
  // single-segment variable: a%2Fb.pdf gives 404 just as a/b.pdf does.
  const RouteCase cases[] = {
      {"GET", "/", 200, "index", nullptr},
      {"GET", "/chart/12", 200, "chart int 12", nullptr},
      {"GET", "/chart/abc", 404, nullptr, nullptr},
      {"GET", "/chart/", 404, nullptr, nullptr},
      {"GET", "/chart/12/", 404, nullptr, nullptr},
      {"GET", "/dashboard", 200, "dashboard null", nullptr},
      {"GET", "/dashboard/7", 200, "dashboard \"7\"", nullptr},
      {"GET", "/admin_health_checks/reports/2024/05/run.html", 200, "report 2024/05/run.html", nullptr},
      {"GET", "/download_pdf/a.pdf", 200, "pdf a.pdf", nullptr},
      {"GET", "/download_pdf/a/b.pdf", 404, nullptr, nullptr},
      {"GET", "/download_pdf/a%2Fb.pdf", 404, nullptr, nullptr},
      {"GET", "/api/lock_session", 405, nullptr, "OPTIONS, POST"},
      {"OPTIONS", "/api/lock_session", 200, "", "OPTIONS, POST"},
      {"OPTIONS", "/", 200, "", "GET, HEAD, OPTIONS"},
      {"HEAD", "/", 200, "", nullptr},
      {"DELETE", "/api/delete_user_chart/5", 200, "deleted 5", nullptr},
      {"POST", "/api/delete_user_chart/5", 405, nullptr, "DELETE, OPTIONS"},
      {"GET", "/api/dashboard/images", 200, "images GET", nullptr},
      {"POST", "/api/dashboard/images", 200, "images POST", nullptr},
      {"DELETE", "/api/dashboard/images", 200, "images DELETE", nullptr},
      {"PUT", "/api/dashboard/images", 405, nullptr, "DELETE, GET, HEAD, OPTIONS, POST"},
      {"GET", "/no/such/page", 404, nullptr, nullptr},
      {"GET", "/grp/hello/bob", 200, "hello bob /grp/hello/x", nullptr},
      {"GET", "/teapot", 418, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Reply r = transport->send({c.method, c.path, {}, {}});
    EXPECT_EQ(r.status, c.status);
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
    }
    if (c.allow) {
      EXPECT_EQ(r.headers.get("Allow"), c.allow);
    }
  }
}

TEST_P(WebRouting, HeadKeepsTheLengthOfTheGetAnswer) {
  Reply get = transport->get("/chart/12");
  Reply head = transport->send({"HEAD", "/chart/12", {}, {}});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The length must be that of the GET body, here 12 for "chart int 12", although the HEAD answer
  // carries no body. A length taken from the bytes actually sent would be 0.
  EXPECT_EQ(head.headers.get("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.headers.get("Content-Type"), get.headers.get("Content-Type"));
}

TEST_P(WebRouting, FailureGives500WithoutInternals) {
  // The logger below captures this string by reference, so it is declared before the app and the
  // transport and outlives both.
  std::string logged;
  auto failing = make_demo_app();
  failing->set_exception_logger([&](const Request& r, std::exception_ptr e) { logged = r.path() + " " + exception_message(e); });
  auto t = make_transport(GetParam(), *failing);
  Reply r = t->get("/fail");
  EXPECT_EQ(r.status, 500);
  // The exception's text must reach the logger but not the client, who gets only the standard
  // phrase.
  EXPECT_EQ(r.body.find("boom"), std::string::npos);
  EXPECT_NE(r.body.find("Internal Server Error"), std::string::npos);
  EXPECT_EQ(logged, "/fail boom");
}

TEST_P(WebRouting, MissingTrailingSlashRedirectsKeepingTheQuery) {
  Reply r = transport->get("/help?x=1");
  // A 308 makes the client repeat the same method and body at the new address, whereas a 301 lets
  // it turn a POST into a GET.
  EXPECT_EQ(r.status, 308);
  EXPECT_EQ(r.headers.get("Location"), "/help/?x=1");
}

INSTANTIATE_TEST_SUITE_P(Transports, WebRouting, ::testing::Values("client", "socket"));

TEST(WebUrlFor, BuildsFromEndpointNames) {
  auto app = make_demo_app();
  struct Case {
    const char* endpoint;
    Json values;
    const char* url;
  };
  // Values that the rule doesn't use become the query, in the order given: null is dropped, true
  // is written "True", a list repeats its key, and _anchor becomes the fragment. A slash is
  // encoded as %2F in a plain variable but kept in a path variable. A null for an optional
  // variable counts as leaving it out.
  const Case cases[] = {
      {"index", Json::object(), "/"},
      {"chart_detail", {{"chart_id", 12}}, "/chart/12"},
      {"chart_detail", {{"chart_id", "12"}}, "/chart/12"},
      {"dashboard", {{"dashboard_id", "7"}}, "/dashboard/7"},
      {"dashboard", Json::object(), "/dashboard"},
      {"dashboard", {{"dashboard_id", nullptr}}, "/dashboard"},
      {"dashboard", {{"dashboard_id", "a b/c"}}, "/dashboard/a%20b%2Fc"},
      {"admin_health_check_report", {{"filename", "x/y z.html"}}, "/admin_health_checks/reports/x/y%20z.html"},
      {"chart_detail", {{"chart_id", 3}, {"page", 2}, {"q", "a b&c"}, {"flag", true}, {"skip", nullptr}},
       "/chart/3?page=2&q=a%20b%26c&flag=True"},
      {"chart_detail", {{"chart_id", 3}, {"tag", {"x", "y"}}, {"_anchor", "top"}}, "/chart/3?tag=x&tag=y#top"},
      {"static", {{"filename", "css/missing.css"}}, "/static/css/missing.css"},
      {"grp.hello", {{"name", "\xC5\x9F"}}, "/grp/hello/%C5%9F"},
      {"help_page", Json::object(), "/help/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint) + " " + c.values.dump());
    EXPECT_EQ(app->url_for(c.endpoint, c.values), c.url);
  }
  // An int variable accepts 12 or "12", as in the table, but neither other text nor a negative
  // number.
  EXPECT_THROW(app->url_for("chart_detail", {{"chart_id", "abc"}}), BuildError);
  EXPECT_THROW(app->url_for("chart_detail", {{"chart_id", -1}}), BuildError);
  EXPECT_THROW(app->url_for("no_such_endpoint"), BuildError);
}

TEST(WebRegistration, DuplicateEndpointsAndMalformedRulesStopStartUp) {
  auto app = make_demo_app();
  try {
    // The path is new, so only the endpoint name "index" clashes. A try block is used instead of
    // EXPECT_THROW because the message must name that endpoint.
    app->route("/other", {"GET"}, "index", [](Request&) { return text(""); });
    FAIL() << "a second handler for an endpoint was accepted";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("index"), std::string::npos);
  }
  // The demo app already has a group called "grp"; a different prefix does not make the name free.
  RouteGroup again("grp", "/again");
  EXPECT_THROW(app->register_group(again), std::logic_error);
  // add_rule takes no handler, so it fails for an endpoint that has none yet.
  EXPECT_THROW(app->add_rule("/orphan", {"GET"}, "no_handler_yet"), std::logic_error);
  // In order: no leading slash, an unclosed variable, an unknown converter, a path variable that
  // is not last, a repeated variable name, a variable filling only part of a segment, and an empty
  // segment.
  for (const char* rule : {"no-slash", "/a/<x", "/a/<float:x>", "/<path:p>/x", "/a/<x>/<x>", "/a/b<x>", "/a//b"}) {
    SCOPED_TRACE(rule);
    // The endpoint name is derived from the rule to keep the rules from clashing over it. The
    // exception type matters too: a plain logic_error, as for a duplicate endpoint, would not pass
    // as invalid_argument.
    EXPECT_THROW(app->route(rule, {"GET"}, std::string("e") + std::to_string(std::hash<std::string>{}(rule)),
                            [](Request&) { return text(""); }),
                 std::invalid_argument);
  }
}

TEST(WebMatching, StaticSegmentsWinOverVariablesWhateverTheOrder) {
  App app;
  // The text is captured by value because the handler runs long after this call has returned.
  auto says = [](std::string what) { return [what](Request&) { return text(what); }; };
  // The routes are added from the loosest to the strictest, so matching in order of registration
  // would answer "path" every time. "/items/42" fits three of the rules and must go to the int
  // one; "/items/a/b" fits only the path rule.
  app.route("/items/<path:rest>", {"GET"}, "path", says("path"));
  app.route("/items/<name>", {"GET"}, "plain", says("plain"));
  app.route("/items/<int:id>", {"GET"}, "int", says("int"));
  app.route("/items/new", {"GET"}, "new", says("new"));
  TestClient client(app);
  EXPECT_EQ(client.get("/items/new").body(), "new");
  EXPECT_EQ(client.get("/items/42").body(), "int");
  EXPECT_EQ(client.get("/items/abc").body(), "plain");
  EXPECT_EQ(client.get("/items/a/b").body(), "path");
}

}  // namespace
