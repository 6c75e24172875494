// The HTTP/1.1 transport: accepts connections, one thread each, turns their bytes into Requests
// for App::handle and writes the Responses back (streamed bodies chunk by chunk).
#pragma once

#include "platform/web/app.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx::web {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 5000;                  // 0: an ephemeral port (see Server::port())
  int keep_alive_timeout_seconds = 2;
  std::size_t keep_alive_max_requests = 10000;
  int read_timeout_seconds = 30;    // each read of a body, each write of an answer
  int write_timeout_seconds = 30;
  std::size_t max_connections = 4096;  // beyond this, accepting waits for a connection to end
  int listen_backlog = 512;
  // The request line and all headers must have arrived this long after the connection opened
  // (or, on a kept-alive connection, after the request's first byte); else it is closed.
  double head_timeout_seconds = 20;
  // Connections one peer address may hold open; more are answered 503 and closed. 0: no cap.
  // The application's trusted proxies are exempt (many clients come through them).
  std::size_t max_connections_per_address = 128;
  // Request-body bytes all requests together may hold in memory; a body that would pass it is
  // answered 503 and its connection closed. Streamed uploads go to disk and do not count.
  std::uint64_t body_memory_budget = std::uint64_t(256) << 20;
  // How long a stop waits on, past its wait, for requests that took a lasting effect (a write,
  // a mail) before the wait ran out: they are answered with their own outcome, never 503.
  std::chrono::milliseconds lasting_wait{30000};
};

class Server {
 public:
  Server(const App& app, ServerOptions options = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();  // stops

  // Binds the listening socket; returns the port. Throws std::runtime_error on failure.
  int bind();
  // Serves until stop(); binds first when needed.
  void serve();
  // serve() on a background thread; returns once the socket is bound.
  void start();
  // Stops accepting and ends idle connections (and those whose request head is still arriving)
  // at once. Requests already read go on for up to `wait`: their bodies are read, their answers
  // written whole and the connection closed after them. Then every request still being handled
  // that has taken no lasting effect (os/effect_gate.h) is answered 503 in the application's
  // words (App::refusal for the request), and its gate is closed: its handler goes on, but
  // writes nothing more, and what it answers later is dropped. Requests that took a lasting
  // effect are waited for up to the options' lasting_wait more and answered with their own
  // outcome. Streamed answers still being written are cut off, and stop() waits up to
  // `leave_after` for the other connection threads. Returns how many still run; their state is
  // then kept for them when the server goes. The labels ("GET /path") of the requests answered
  // 503 go to `refused`. A second call only waits again.
  std::size_t stop(std::chrono::milliseconds wait, std::chrono::milliseconds leave_after,
                   std::vector<std::string>* refused = nullptr);
  // stop() without waiting for requests, then for every connection thread however long.
  void stop();

  int port() const;
  bool stopping() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vx::web
