// The HTTP/1.1 transport: accepts connections, one thread each, turns their bytes into Requests
// for App::handle and writes the Responses back (streamed bodies chunk by chunk).
#pragma once

#include "platform/web/app.h"

#include <cstddef>
#include <memory>
#include <string>

namespace vx::web {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 5000;                  // 0: an ephemeral port (see Server::port())
  int keep_alive_timeout_seconds = 2;
  std::size_t keep_alive_max_requests = 10000;
  int read_timeout_seconds = 30;
  int write_timeout_seconds = 30;
  std::size_t max_connections = 4096;  // beyond this, accepting waits for a connection to end
  int listen_backlog = 512;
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
  // Stops accepting, ends streamed bodies at their next chunk, and waits for every connection
  // thread (idle keep-alive connections end within their time-out). Idempotent.
  void stop();

  int port() const;
  bool stopping() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vx::web
