// The socket transport: a thread for every connection, keep-alive, and a clean stop while
// connections are idle or streaming.
#include "support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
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

}  // namespace
