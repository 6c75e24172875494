// Streamed answers: chunks produced only when asked for, in the request's context, ending the
// request (teardown) when done, abandoned or failed; chunk by chunk over a real socket and
// stopped when the client goes away.
#include "support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

using namespace vx::web;
using namespace vx::web::testing;

namespace {

// Serves streamed answers from two test routes and checks when chunks are produced and when the
// request ends, both in process and over a loopback socket. Each scenario makes a StreamProbe,
// passes it to make_stream_app and then sends one request. The generators count into the probe
// under its mutex, and the teardown callback fulfils its promise. That promise can be set once and
// its future taken once, so every scenario needs a fresh probe. The handlers hold the probe by
// reference, so it is declared before the app.
struct StreamProbe {
  std::mutex m;
  std::condition_variable cv;
  int produced = 0;
  // Starting at 1 lets the first chunk through a closed gate: 0 < 1 passes, then 1 < 1 waits until
  // release_next() makes it 2.
  int released = 1;  // chunks the generator may produce before waiting
  bool gated = false;
  std::promise<std::string> teardown;

  // The count changes under the mutex the generator waits with, so a wake-up cannot fall between
  // its check and its sleep.
  void release_next() {
    std::lock_guard<std::mutex> lock(m);
    ++released;
    cv.notify_all();
  }
};

std::unique_ptr<App> make_stream_app(StreamProbe& probe) {
  auto app = std::make_unique<App>();
  app->set_exception_logger([](const Request&, std::exception_ptr) {});
  // A null exception is stored as "-", which tells a teardown without an error from one carrying a
  // message.
  app->teardown_request([&probe](std::exception_ptr e) {
    probe.teardown.set_value(e ? exception_message(e) : "-");
  });
  app->route("/stream/<int:n>", {"GET"}, "numbers", [&probe](Request& r) {
    long n = r.view_args["n"].get<long>();
    // The handler returns before the chunks are read, so the position lives on the heap, shared by
    // the generator and its copies.
    auto i = std::make_shared<long>(0);
    return stream_response(
        [&probe, n, i]() -> std::optional<std::string> {
          // The end is tested before the gate and the count, so the closing call neither waits nor
          // counts: n = 3 leaves produced at 3.
          if (*i >= n) return std::nullopt;
          std::unique_lock<std::mutex> lock(probe.m);
          if (probe.gated) probe.cv.wait(lock, [&] { return probe.produced < probe.released; });
          ++probe.produced;
          // The throw comes after the count and before the position advances, so a further call
          // would throw again.
          if (current_request().args().contains("fail") && *i == 1) throw std::runtime_error("generator broke");
          return "part" + std::to_string((*i)++) + " " + current_request().path() + "\n";
        },
        "text/plain; charset=utf-8");
  });
  app->route("/endless", {"GET"}, "endless", [&probe](Request&) {
    Response r = stream_response([&probe]() -> std::optional<std::string> {
      std::lock_guard<std::mutex> lock(probe.m);
      if (++probe.produced > 1000000) return std::nullopt;  // a bound in case stopping fails
      return std::string(4096, 'z');
    });
    r.headers.set("Cache-Control", "no-cache");
    r.headers.set("X-Accel-Buffering", "no");
    return r;
  });
  return app;
}

TEST(WebStream, TheClientReadsChunksLazilyInsideTheRequest) {
  StreamProbe probe;
  auto app = make_stream_app(probe);
  TestClient client(*app);
  TestResponse r = client.get("/stream/3");
  EXPECT_TRUE(r.is_streamed());
  EXPECT_EQ(probe.produced, 0) << "the body was produced before it was read";
  EXPECT_EQ(r.next_chunk(), "part0 /stream/3\n");
  EXPECT_EQ(probe.produced, 1);
  // Polling with a zero wait shows the promise is still unset after one of three chunks.
  auto teardown = probe.teardown.get_future();
  EXPECT_EQ(teardown.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the request ended while its body was still being produced";
  // body() includes the chunk already taken by next_chunk(), not just the remainder.
  EXPECT_EQ(r.body(), "part0 /stream/3\npart1 /stream/3\npart2 /stream/3\n");
  EXPECT_EQ(teardown.get(), "-");
}

TEST(WebStream, AbandonedAndFailedStreamsEndTheRequest) {
  {
    StreamProbe probe;
    auto app = make_stream_app(probe);
    TestClient client(*app);
    {
      // The inner scope destroys the response after one of its 100 chunks; that alone must end the
      // request, or get() below would block.
      TestResponse r = client.get("/stream/100");
      r.next_chunk();
    }
    EXPECT_EQ(probe.teardown.get_future().get(), "-");
    EXPECT_EQ(probe.produced, 1);
  }
  {
    StreamProbe probe;
    auto app = make_stream_app(probe);
    TestClient client(*app);
    TestResponse r = client.get("/stream/5?fail=1");
    EXPECT_TRUE(r.next_chunk());
    EXPECT_THROW(r.next_chunk(), std::runtime_error);
    EXPECT_EQ(probe.teardown.get_future().get(), "generator broke");
    // After the failure the stream reads as ended; calling the generator again would throw here.
    EXPECT_FALSE(r.next_chunk());
  }
  {
    StreamProbe probe;
    auto app = make_stream_app(probe);
    TestClient client(*app);
    // HEAD must not run the generator, yet the request still has to reach teardown.
    TestResponse head = client.head("/stream/5");
    EXPECT_EQ(head.body(), "");
    EXPECT_EQ(probe.produced, 0);
    EXPECT_EQ(probe.teardown.get_future().get(), "-");
  }
}

TEST(WebStream, ArrivesChunkByChunkOverASocket) {
  StreamProbe probe;
  // Set before the server starts, so no other thread can be reading it yet.
  probe.gated = true;
  auto app = make_stream_app(probe);
  LiveServer server(*app);
  Socket s(server.port());
  s.send("GET /stream/3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // Each chunk is produced only after the previous one has arrived; a server that buffered
  // the body would never send the first.
  std::string seen = s.read_until("part0 /stream/3\n");
  ASSERT_NE(seen.find("part0"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Transfer-Encoding: chunked"), std::string::npos);
  // part1 cannot be here yet: produced and released are both 1, so the generator is waiting.
  EXPECT_EQ(seen.find("part1"), std::string::npos);
  probe.release_next();
  ASSERT_NE(s.read_until("part1 /stream/3\n").find("part1"), std::string::npos);
  probe.release_next();
  // The socket keeps what read_until() received, so the parsed text starts at the status line.
  Reply r = parse_reply(s.read_to_end());
  EXPECT_EQ(r.body, "part0 /stream/3\npart1 /stream/3\npart2 /stream/3\n");
  EXPECT_EQ(probe.teardown.get_future().get(), "-");
}

TEST(WebStream, StopsProducingWhenTheClientDisconnects) {
  StreamProbe probe;
  auto app = make_stream_app(probe);
  LiveServer server(*app);
  {
    // Leaving this scope closes the socket in mid-stream, and nothing else asks the server to
    // stop.
    Socket s(server.port());
    s.send("GET /endless HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string head = s.read_until("zzzz");
    EXPECT_NE(head.find("X-Accel-Buffering: no"), std::string::npos);
  }
  auto teardown = probe.teardown.get_future();
  ASSERT_EQ(teardown.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the stream kept producing after the client left";
  EXPECT_EQ(teardown.get(), "-");
  std::lock_guard<std::mutex> lock(probe.m);
  // A count below the generator's own bound shows that the disconnect ended the stream, not the
  // bound.
  EXPECT_LT(probe.produced, 1000000);
}

}  // namespace
