// The main URL map: every rule installed with its methods and endpoint, variable segments by
// kind, automatic HEAD/OPTIONS, 404/405, the shared 501 stub, and the handler registry.
#include "app/server/main_rules.h"
#include "app/server/route_table.h"
#include "server_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vx::server::testing {
namespace {

// Puts the echo handler on the endpoints whose paths the route cases call. Echo answers with the
// endpoint, the method and the path variables, so a test can see which rule matched. Endpoints not
// named here keep the stub.
HandlerRegistry echo_handlers() {
  HandlerRegistry h;
  for (const char* e : {"chart_detail", "dashboard", "admin_health_check_report", "download_pdf", "delete_user_chart",
                        "manage_dashboard_images", "lock_session", "get_user_chart_api"})
    h.set(e, echo);
  return h;
}

// Walks the table of rules and looks each one up in the router by its text, so a rule that was not
// installed, or was installed with other methods, is reported by name.
TEST(MainRoutes, EveryRuleIsInstalledOnceWithItsMethodsAndEndpoint) {
  TestApp t = make_app(echo_handlers());
  const auto& rules = t.app->router().rules();
  std::set<std::string> endpoints;
  for (const MainRule& r : MAIN_RULES) {
    auto it = std::find_if(rules.begin(), rules.end(), [&](const auto& rule) { return rule->text == r.rule; });
    ASSERT_NE(it, rules.end()) << r.rule;
    EXPECT_EQ((*it)->endpoint, r.endpoint) << r.rule;
    std::set<std::string> expected;
    // The methods of a table entry are one text, so they are found by searching in it. An entry
    // with GET and POST gives the expected set GET, HEAD, POST, as HEAD comes with every GET rule.
    // Sets are compared, so the order does not matter.
    for (std::string_view m : {"GET", "POST", "DELETE"})
      if (r.methods.find(m) != std::string_view::npos) expected.insert(std::string(m));
    if (expected.count("GET")) expected.insert("HEAD");
    EXPECT_EQ(std::set<std::string>((*it)->methods.begin(), (*it)->methods.end()), expected) << r.rule;
    endpoints.insert(std::string(r.endpoint));
  }
  // The count is written out so that an endpoint added or dropped by accident shows up. A
  // deliberate change of the table has to change it too.
  EXPECT_EQ(endpoints.size(), 105u);  // the two dashboard rules share one endpoint
  // The two dashboard rules, the one with the variable first.
  auto first = std::find_if(rules.begin(), rules.end(), [](const auto& r) { return r->text == "/dashboard/<dashboard_id>"; });
  auto second = std::find_if(rules.begin(), rules.end(), [](const auto& r) { return r->text == "/dashboard"; });
  EXPECT_LT((*first)->order, (*second)->order);
}

// The endpoint and the variables are compared for status 200 only, so the other cases leave them
// empty.
struct RouteCase {
  const char* method;
  const char* path;
  int status;
  const char* endpoint;  // for answers of the echo handler
  const char* view_args;
};

TEST(MainRoutes, VariableSegmentsMethodsAndMisses) {
  // The cases show what each kind of variable accepts. A chart id has to be digits: 12 arrives as
  // a number, while abc and -1 match no rule. A dashboard id stays text, "7". A report name may
  // contain slashes, a PDF name may not. A known path with the wrong method is a 405, an unknown
  // path a 404.
  const RouteCase cases[] = {
      {"GET", "/chart/12", 200, "chart_detail", R"({"chart_id":12})"},
      {"GET", "/chart/abc", 404, "", ""},
      {"GET", "/dashboard", 200, "dashboard", "{}"},
      {"GET", "/dashboard/7", 200, "dashboard", R"({"dashboard_id":"7"})"},
      {"GET", "/admin_health_checks/reports/2026/run%201/report.html", 200, "admin_health_check_report",
       R"({"filename":"2026/run 1/report.html"})"},
      {"GET", "/download_pdf/report.pdf", 200, "download_pdf", R"({"filename":"report.pdf"})"},
      {"GET", "/download_pdf/sub/report.pdf", 404, "", ""},
      {"DELETE", "/api/delete_user_chart/5", 200, "delete_user_chart", R"({"chart_id":5})"},
      {"POST", "/api/delete_user_chart/5", 405, "", ""},
      {"GET", "/api/get_user_chart/-1", 404, "", ""},
      {"GET", "/api/dashboard/images", 200, "manage_dashboard_images", "{}"},
      {"POST", "/api/dashboard/images", 200, "manage_dashboard_images", "{}"},
      {"DELETE", "/api/dashboard/images", 200, "manage_dashboard_images", "{}"},
      {"PUT", "/api/dashboard/images", 405, "", ""},
      {"GET", "/api/lock_session", 405, "", ""},
      {"POST", "/api/lock_session", 200, "lock_session", "{}"},
      {"GET", "/no/such/page", 404, "", ""},
      {"POST", "/api/ai_dataset_preview", 401, "", ""},  // the AI gateway's group (signed-in users), not the main map
  };
  TestApp t = make_app(echo_handlers());
  web::TestClient client(*t.app);
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    web::TestResponse r = client.open(c.method, c.path);
    EXPECT_EQ(r.status(), c.status);
    if (c.status == 200) {
      Json body = r.json();
      EXPECT_EQ(body["endpoint"], c.endpoint);
      EXPECT_EQ(body["method"], c.method);
      // Both sides are compared as parsed JSON, so the number 12 and the text "12" count as
      // different.
      EXPECT_EQ(body["view_args"], vx::json::loads(c.view_args));
    }
  }
}

TEST(MainRoutes, AutomaticHeadAndOptionsAnswers) {
  TestApp t = make_app();
  web::TestClient client(*t.app);
  web::TestResponse options = client.options("/api/lock_session");
  EXPECT_EQ(options.status(), 200);
  // HEAD is missing from the list because this path has no GET rule. The text is compared whole,
  // order and separator included.
  EXPECT_EQ(options.header("Allow"), "OPTIONS, POST");
  EXPECT_THAT(client.get("/api/lock_session").header("Allow"), ::testing::HasSubstr("POST"));

  web::TestResponse get = client.get("/");
  web::TestResponse head = client.head("/");
  // HEAD has to answer like GET in status and redirect target, and only the body is left out.
  EXPECT_EQ(head.status(), get.status());
  EXPECT_EQ(head.location(), get.location());
  EXPECT_EQ(head.body(), "");
}

TEST(MainRoutes, UnbuiltEndpointsAnswerTheOneStub) {
  // No area's handlers: every endpoint of the URL map is the stub.
  TestApp t = make_app(HandlerRegistry{});
  web::TestClient client(*t.app);
  for (auto [method, path] : {std::pair{"POST", "/preview_email_slideshow"}, {"POST", "/save_task"},
                              {"GET", "/download_pdf/report.pdf"}}) {
    SCOPED_TRACE(path);
    web::TestResponse r = client.open(method, path);
    EXPECT_EQ(r.status(), 501);
    EXPECT_EQ(r.content_type(), "application/json");
    // The exact bytes are compared, the final line feed included, because every endpoint without a
    // handler shares this one answer.
    EXPECT_EQ(r.body(), "{\"error\":\"Not implemented\"}\n");
  }
}

TEST(MainRoutes, LinksToTheDashboardEndpointFollowTheGivenValues) {
  TestApp t = make_app();
  // One endpoint has two rules, and the values given decide between them: without an id the plain
  // path is built, with one the variable is filled in and its space becomes %20.
  EXPECT_EQ(t.app->url_for("dashboard"), "/dashboard");
  EXPECT_EQ(t.app->url_for("dashboard", {{"dashboard_id", "sales 1"}}), "/dashboard/sales%201");
  EXPECT_EQ(t.app->url_for("chart_detail", {{"chart_id", 12}}), "/chart/12");
}

TEST(HandlerRegistry, RefusesUnknownAndSecondHandlers) {
  HandlerRegistry h;
  h.set("index", echo);
  // A second handler for the same endpoint is refused and does not replace the first. A name
  // outside the URL map is refused with another exception type, which catches a misspelt endpoint.
  EXPECT_THROW(h.set("index", echo), std::logic_error);
  EXPECT_THROW(h.set("no_such_endpoint", echo), std::invalid_argument);
  EXPECT_NE(h.find("index"), nullptr);
  // An endpoint without a handler gives a null pointer and does not throw.
  EXPECT_EQ(h.find("login"), nullptr);
}

TEST(HandlerRegistry, ARegisteredHandlerReplacesTheStubWithoutTouchingTheTable) {
  // An empty registry: every main endpoint starts as the stub.
  HandlerRegistry h;
  // Registering happens before the application is built from the registry. The path and method
  // stay those of the rule table, and only the answer changes from the 501 stub to this handler's.
  h.set("preview_email_slideshow", [](web::Request&) { return web::jsonify(Json::array({"task"})); });
  TestApp t = make_app(h);
  web::TestClient client(*t.app);
  EXPECT_EQ(client.post("/preview_email_slideshow").json(), Json::array({"task"}));
}

}  // namespace
}  // namespace vx::server::testing
