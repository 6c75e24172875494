// Order of before-request, after-request and teardown hooks, answers from hooks, and what the
// teardown hooks see, through the in-process client and over a real loopback socket.
#include "support.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vx::web;
using namespace vx::web::testing;

namespace {

// Collects hook names in the order they run. Over the socket transport the hooks run in the server
// while the test thread reads, hence the lock around both operations.
class Trace {
 public:
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(m_);
    items_ += (items_.empty() ? "" : " ") + s;
  }
  std::string take() {
    std::lock_guard<std::mutex> lock(m_);
    // Reading and clearing happen under one lock, so the next case starts from an empty trace.
    return std::exchange(items_, {});
  }

 private:
  std::mutex m_;
  std::string items_;
};

// Every hook and handler holds the trace by reference, so it must outlive the returned app. The
// hooks get distinct names because the tests compare the exact sequence.
std::unique_ptr<App> make_hook_app(Trace& trace) {
  auto app = std::make_unique<App>();
  app->set_exception_logger([](const Request&, std::exception_ptr) {});
  // Makes a hook that records its name and then either answers, when X-Stop names it, or returns
  // nullopt to let the request go on. The name is captured by value because the parameter is gone
  // once the factory returns.
  auto stopper = [&trace](std::string name) {
    return [&trace, name](Request& r) -> std::optional<Response> {
      trace.add(name);
      if (r.header("X-Stop") == name) return text("stopped by " + name);
      return std::nullopt;
    };
  };
  app->before_request(stopper("b1"));
  app->before_request(stopper("b2"));
  app->after_request([&trace](Response&) { trace.add("a1"); });
  app->after_request([&trace](Response& r) {
    trace.add("a2");
    // Throws after a2 has been recorded. After hooks run in reverse order of registration, so a1,
    // registered first, is then skipped and the request becomes a 500.
    if (current_request().header("X-Fail-After") == "1") throw std::runtime_error("after failed");
    r.headers.set("X-Seen-By", "a2");
  });
  auto teardown = [&trace](std::string name) {
    return [&trace, name](std::exception_ptr e) {
      trace.add(name + ":" + (e ? exception_message(e) : "-"));
      // t2 runs before t1, so its throw shows that a failing teardown hook neither stops the next
      // one nor changes the answer.
      if (name == "t2") throw std::runtime_error("teardown failures are contained");
    };
  };
  app->teardown_request(teardown("t1"));
  app->teardown_request(teardown("t2"));

  app->route("/ok", {"GET"}, "ok", [&trace](Request&) {
    trace.add("handler");
    return text("ok");
  });
  app->route("/fail", {"GET"}, "fail", [&trace](Request&) -> Response {
    trace.add("handler");
    throw std::runtime_error("kaput");
  });
  // An abort is an answer, not an escaped failure: the teardown hooks get a null exception and
  // record "-", where /fail hands them "kaput".
  app->route("/abort", {"GET"}, "abort_403", [&trace](Request&) -> Response {
    trace.add("handler");
    abort(403);
  });

  RouteGroup group("g", "/g");
  // The group's hooks nest inside the app's: gb runs after b1 and b2, ga before a2 and a1, gt
  // before t2 and t1. When b2 stops a request to /g/x, gb is skipped but ga and gt still run,
  // since the route was already matched.
  group.before_request([&trace](Request&) -> std::optional<Response> {
    trace.add("gb");
    return std::nullopt;
  });
  group.after_request([&trace](Response&) { trace.add("ga"); });
  group.teardown_request([&trace](std::exception_ptr) { trace.add("gt"); });
  group.route("/x", {"GET"}, "x", [&trace](Request&) {
    trace.add("handler");
    return text("x");
  });
  app->register_group(group);
  return app;
}

class WebHooks : public ::testing::TestWithParam<std::string> {};

TEST_P(WebHooks, RunInTheSpecifiedOrder) {
  Trace trace;
  auto app = make_hook_app(trace);
  auto transport = make_transport(GetParam(), *app);
  struct Case {
    const char* path;
    const char* header;  // "Name: value" or ""
    int status;
    const char* trace;
  };
  const Case cases[] = {
      {"/ok", "", 200, "b1 b2 handler a2 a1 t2:- t1:-"},
      {"/ok", "X-Stop: b1", 200, "b1 a2 a1 t2:- t1:-"},
      {"/ok", "X-Stop: b2", 200, "b1 b2 a2 a1 t2:- t1:-"},
      {"/fail", "", 500, "b1 b2 handler a2 a1 t2:kaput t1:kaput"},
      {"/abort", "", 403, "b1 b2 handler a2 a1 t2:- t1:-"},
      {"/missing", "", 404, "b1 b2 a2 a1 t2:- t1:-"},
      {"/ok", "X-Fail-After: 1", 500, "b1 b2 handler a2 t2:after failed t1:after failed"},
      {"/g/x", "", 200, "b1 b2 gb handler ga a2 a1 gt t2:- t1:-"},
      {"/g/x", "X-Stop: b2", 200, "b1 b2 ga a2 a1 gt t2:- t1:-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.header);
    Call call{"GET", c.path, {}, {}};
    std::string h = c.header;
    // Splits "X-Stop: b1" at the colon; the offset of 2 skips the colon and the space.
    if (!h.empty()) call.headers.add(h.substr(0, h.find(':')), h.substr(h.find(':') + 2));
    Reply r = transport->send(call);
    EXPECT_EQ(r.status, c.status);
    // Read as soon as the reply is in, so the teardown entries must already have been recorded by
    // then.
    EXPECT_EQ(trace.take(), c.trace);
    if (h.starts_with("X-Stop")) {
      EXPECT_EQ(r.body, "stopped by " + h.substr(h.find(':') + 2));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, WebHooks, ::testing::Values("client", "socket"));

TEST(WebHooks, AfterThisRequestRunsBeforeTheAfterHooks) {
  Trace trace;
  App app;
  app.after_request([&trace](Response&) { trace.add("after"); });
  app.route("/", {"GET"}, "index", [&trace](Request&) {
    // A callback registered while handling belongs to that one request and sees the response
    // before the app-wide after hooks do.
    after_this_request([&trace](Response& r) {
      trace.add("this-request");
      r.headers.set("X-Cleanup", "done");
    });
    return text("x");
  });
  TestClient client(app);
  TestResponse r = client.get("/");
  EXPECT_EQ(r.header("X-Cleanup"), "done");
  EXPECT_EQ(trace.take(), "this-request after");
}

// Outside a request the accessors throw, but current_language falls back to its argument. Inside
// one the resolver wins: the handler passes "en" and still gets "tr", the default the resolver
// reads from an empty session.
TEST(WebRequestContext, AccessorsWorkOnlyInsideARequest) {
  EXPECT_FALSE(has_request_context());
  EXPECT_THROW(current_request(), NoRequestContext);
  EXPECT_THROW(current_session(), NoRequestContext);
  EXPECT_EQ(current_language("tr"), "tr");

  App app;
  app.set_language_resolver([] { return current_session().get("lang", "tr").get<std::string>(); });
  app.before_request([](Request&) -> std::optional<Response> {
    // What a before hook stores in g() is there for the handler of the same request.
    g()["started"] = 1.5;
    return std::nullopt;
  });
  app.route("/", {"GET"}, "index", [](Request& r) {
    return jsonify({{"inside", has_request_context()}, {"same", &current_request() == &r},
                    {"started", g()["started"]}, {"lang", current_language("en")}});
  });
  TestClient client(app);
  EXPECT_EQ(client.get("/").json(), Json({{"inside", true}, {"lang", "tr"}, {"same", true}, {"started", 1.5}}));
  EXPECT_FALSE(has_request_context());
}

}  // namespace
