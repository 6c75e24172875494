// The socket transport: a thread for every connection, keep-alive, a clean stop while
// connections are idle or streaming, and a stop that lets requests under way be answered.
#include "support.h"

#include "platform/os/effect_gate.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace vx::web;
using namespace vx::web::testing;

namespace {

TEST(WebServer, EveryConnectionGetsItsOwnThread) {
  // More simultaneous requests than any small pool has threads: each handler waits until all
  // of them are inside, which only happens when none waits for a free thread.
  constexpr int kRequests = 40;
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  App app;
  app.route("/wait", {"GET"}, "wait", [&](Request&) {
    std::unique_lock<std::mutex> lock(m);
    ++inside;
    cv.notify_all();
    bool all = cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= kRequests; });
    return text(all ? "all" : "alone");
  });
  LiveServer server(app);
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < kRequests; ++i)
    replies.push_back(std::async(std::launch::async, [&] {
      return raw_exchange(server.port(), "GET /wait HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }));
  for (auto& r : replies) EXPECT_EQ(r.get().body, "all");
}

TEST(WebServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  App app;
  app.route("/n/<int:n>", {"GET"}, "n", [](Request& r) { return text(r.view_args["n"].dump()); });
  LiveServer server(app);
  Socket s(server.port());
  std::string all;
  for (int i = 0; i < 3; ++i) {
    s.send("GET /n/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    all = s.read_until("\r\n\r\n" + std::to_string(i));
  }
  EXPECT_NE(all.find("\r\n\r\n2"), std::string::npos) << all;
}

// Answers the transport gives without a handler reach the application's refusal observers, in
// the request's context, as its client had them; handled requests are not told there.
TEST(WebServer, RefusedRequestsAreToldToTheApplication) {
  AppConfig config;
  config.max_content_length = 100;
  App app(config);
  app.route("/save", {"POST"}, "save", [](Request&) { return text("saved"); });
  std::mutex m;
  std::vector<std::string> told;
  app.on_refusal([&](const Request& request, const Response& answer) {
    std::lock_guard<std::mutex> lock(m);
    told.push_back(request.method + " " + request.path() + " " + std::to_string(answer.status) + " " +
                   current_request().header("X-Probe"));
  });
  LiveServer server(app);
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"POST /save HTTP/1.1\r\nHost: x\r\nX-Probe: long\r\nContent-Length: 5000\r\n\r\n", 413},
      {"POST /save HTTP/1.1\r\nHost: x\r\nX-Probe: chunks\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST /save HTTP/1.1\r\nHost: x\r\nX-Probe: fine\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(raw_exchange(server.port(), c.request).status, c.status) << c.request;
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(told, (std::vector<std::string>{"POST /save 413 long", "POST /save 400 chunks"}));
}

TEST(WebServer, StopEndsIdleAndStreamingConnections) {
  std::promise<void> stream_ended;
  App app;
  app.route("/", {"GET"}, "index", [](Request&) { return text("up"); });
  app.route("/endless", {"GET"}, "endless", [&](Request&) {
    Response r = stream_response([] { return std::optional<std::string>(std::string(1024, 'z')); });
    r.call_on_close([&] { stream_ended.set_value(); });
    return r;
  });
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  Server server(app, options);
  server.start();

  Socket idle(server.port());
  idle.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_NE(idle.read_until("up").find("up"), std::string::npos);
  Socket streaming(server.port());
  streaming.send("GET /endless HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_NE(streaming.read_until("zzzz").find("zzzz"), std::string::npos);

  auto stopped = std::async(std::launch::async, [&] { server.stop(); });
  // The client keeps reading; the server must still end the stream by itself.
  std::thread reader([&] { streaming.read_to_end(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "stop() did not return";
  EXPECT_EQ(stream_ended.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  reader.join();
  EXPECT_THROW(Socket late(server.port()), std::runtime_error) << "the server still accepts connections";
}

TEST(WebServer, AStopAnswersTheRequestsUnderWayAnd503sThoseStillRunningWhenItsWaitRunsOut) {
  std::mutex m;
  std::condition_variable cv;
  int inside = 0, slow_begun = 0;
  bool release = false;
  App app;
  app.route("/slow", {"GET"}, "slow", [&](Request&) {
    {
      std::lock_guard<std::mutex> lock(m);
      ++slow_begun;
    }
    cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return text("done");
  });
  app.route("/held", {"GET"}, "held", [&](Request&) {
    std::unique_lock<std::mutex> lock(m);
    ++inside;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return text("late");
  });
  std::vector<std::string> told;  // the answers the transport gave, as the application hears them
  app.on_refusal([&](const Request& request, const Response& answer) {
    std::lock_guard<std::mutex> lock(m);
    told.push_back(request.method + " " + request.path() + " " + std::to_string(answer.status));
  });
  ServerOptions options;
  options.port = 0;
  Server server(app, options);
  server.start();
  const int port = server.port();
  Socket idle(port);  // kept alive after one answer: closed at once by the stop
  idle.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_NE(idle.read_until("done").find("done"), std::string::npos);
  auto slow = std::async(std::launch::async, [&] { return raw_exchange(port, "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"); });
  auto held = std::async(std::launch::async, [&] { return raw_exchange(port, "GET /held HTTP/1.1\r\nHost: x\r\n\r\n"); });
  // However the test ends, the held handler is let go, so that nothing waits for it for ever.
  const auto let_go = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      release = true;
    }
    cv.notify_all();
  };
  struct AtExit {
    std::function<void()> run;
    ~AtExit() { run(); }
  } release_at_exit{let_go};
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside == 1 && slow_begun == 2; }))
        << "both requests under way before the stop";
  }
  std::vector<std::string> refused;
  const auto t0 = std::chrono::steady_clock::now();
  const std::size_t left = server.stop(std::chrono::milliseconds(1500), std::chrono::milliseconds(100), &refused);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  ASSERT_EQ(slow.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no answer to /slow";
  ASSERT_EQ(held.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no answer to /held";
  const Reply answered = slow.get();
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.body, "done");
  EXPECT_EQ(answered.headers.get("Connection"), "close");
  const Reply cut = held.get();
  EXPECT_EQ(cut.status, 503);
  EXPECT_EQ(cut.headers.get("Connection"), "close");
  EXPECT_EQ(refused, std::vector<std::string>{"GET /held"});
  EXPECT_EQ(left, 1u) << "the held handler still runs";
  {
    // The 503 is reported by the stop itself, before it returns: the handler may never end.
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(told, std::vector<std::string>{"GET /held 503"});
  }
  EXPECT_TRUE(idle.read_to_end().ends_with("done")) << "closed after its one answer";
  let_go();
  // Its late answer goes nowhere; the thread ends (the server's state is kept for it).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(WebServer, AtTheEndOfItsWaitAStopAwaitsWhatBeganToStoreAnd503sTheRestWithTheirGatesClosed) {
  // One handler has stored (passed its effect gate) and is still busy; the other has not stored
  // yet. When the wait runs out, the first is awaited and answers its own outcome; the second is
  // answered 503, in its own words, and whatever it tries to store afterwards is refused.
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool release = false;
  std::optional<bool> late_effect;
  App app;
  app.route("/stored", {"POST"}, "stored", [&](Request&) {
    vx::os::begin_lasting_effect();
    std::unique_lock<std::mutex> lock(m);
    ++inside;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    return text("stored");
  });
  app.route("/not_yet", {"POST"}, "not_yet", [&](Request&) {
    std::unique_lock<std::mutex> lock(m);
    ++inside;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    late_effect = vx::os::may_take_effect();
    cv.notify_all();
    return text("stored late");
  });
  app.error_handler(503, [](const HttpError&) {
    Response r = text("busy in " + current_request().header("Accept-Language"), 503);
    return r;
  });
  ServerOptions options;
  options.port = 0;
  options.lasting_wait = std::chrono::seconds(20);
  Server server(app, options);
  server.start();
  const int port = server.port();
  auto stored = std::async(std::launch::async, [&] {
    return raw_exchange(port, "POST /stored HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  });
  auto not_yet = std::async(std::launch::async, [&] {
    return raw_exchange(port, "POST /not_yet HTTP/1.1\r\nHost: x\r\nAccept-Language: en\r\nContent-Length: 0\r\n\r\n");
  });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside == 2; }));
  }
  std::vector<std::string> refused;
  // The handlers go on once the stop has answered what it answers.
  std::thread releaser([&] {
    ASSERT_EQ(not_yet.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard<std::mutex> lock(m);
    release = true;
    cv.notify_all();
  });
  server.stop(std::chrono::milliseconds(200), std::chrono::milliseconds(100), &refused);
  releaser.join();
  EXPECT_EQ(refused, std::vector<std::string>{"POST /not_yet"});
  const Reply not_yet_reply = not_yet.get();
  EXPECT_EQ(not_yet_reply.status, 503);
  EXPECT_EQ(not_yet_reply.body, "busy in en");
  EXPECT_EQ(not_yet_reply.headers.get("Retry-After"), "5");
  const Reply stored_reply = stored.get();
  EXPECT_EQ(stored_reply.status, 200);
  EXPECT_EQ(stored_reply.body, "stored");
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return late_effect.has_value(); }));
  }
  EXPECT_EQ(late_effect, std::optional<bool>(false)) << "a request answered 503 stores nothing";
}

}  // namespace
