// Test support: a running loopback server, a raw HTTP/1.1 client over a socket, and one
// request interface over both the in-process client and the socket.
#pragma once

#include "platform/web/server.h"
#include "platform/web/test_client.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vx::web::testing {

using TempDir = vx::test_support::TempDir;

// A server for `app` on 127.0.0.1 and an ephemeral port, stopped when destroyed.
class LiveServer {
 public:
  explicit LiveServer(const App& app, ServerOptions options = {});
  ~LiveServer();
  int port() const { return port_; }

 private:
  Server server_;
  int port_;
};

// A connected loopback socket with a receive time-out (a guard against hangs, not a measure).
class Socket {
 public:
  explicit Socket(int port);
  ~Socket();
  void send(std::string_view data);
  // Reads until `marker` has arrived (returns everything read so far) or the peer closes.
  std::string read_until(std::string_view marker);
  std::string read_to_end();
  void close();

 private:
  int fd_ = -1;
  std::string buffer_;
};

struct Reply {
  int status = 0;
  Headers headers;
  std::string body;  // chunked bodies decoded
};

// Sends one raw request (the caller writes the whole text) and reads the answer to its end.
Reply raw_exchange(int port, std::string_view request_text);
// Parses an HTTP/1.1 answer read to its end.
Reply parse_reply(std::string_view text);

struct Call {
  std::string method = "GET";
  std::string path = "/";
  Headers headers;
  std::string body;
};

// One request interface over the in-process client or a real socket.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Reply send(const Call& call) = 0;
  Reply get(const std::string& path) { return send({"GET", path, {}, {}}); }
};

inline TestRequestOptions form_options(MultiDict form, bool follow_redirects = false) {
  TestRequestOptions o;
  o.form = std::move(form);
  o.follow_redirects = follow_redirects;
  return o;
}
inline TestRequestOptions json_options(Json json) {
  TestRequestOptions o;
  o.json = std::move(json);
  return o;
}
inline TestRequestOptions body_options(std::string body, std::string content_type) {
  TestRequestOptions o;
  o.body = std::move(body);
  o.content_type = std::move(content_type);
  return o;
}

// "client" or "socket".
std::unique_ptr<Transport> make_transport(const std::string& kind, const App& app);

}  // namespace vx::web::testing
