// Test support: loopback server, raw socket client, transports.
#include "support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace vx::web::testing {

// Sends test requests to an App in process or over loopback and turns either answer into a Reply.
// make_transport() chooses the way. The socket way writes HTTP/1.1 text and passes it to
// raw_exchange(), which opens a Socket, reads until the peer closes and calls parse_reply(). The
// in-process way copies the fields of the client's response. LiveServer starts its server on
// construction and stops it on destruction, so its port is usable for its whole life.
LiveServer::LiveServer(const App& app, ServerOptions options)
    : server_(app, [&] {
        // Host and port replace whatever the caller passed; the other options are kept.
        options.host = "127.0.0.1";
        options.port = 0;
        return options;
      }()) {
  server_.start();
  port_ = server_.port();
}

LiveServer::~LiveServer() { server_.stop(); }

Socket::Socket(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  // The 20 seconds apply to each recv(), not to the whole exchange.
  timeval tv{20, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
}

Socket::~Socket() { close(); }

// Resetting the descriptor makes a second call harmless, such as the destructor's after an
// explicit close().
void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Socket::send(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would otherwise
    // end the test process. A short write is continued by the loop.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may refuse and close early
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string Socket::read_until(std::string_view marker) {
  char buf[8192];
  // The whole buffer is searched before each read, so a marker split over two reads is found, and
  // one already received returns without waiting.
  while (buffer_.find(marker) == std::string::npos) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // Close, error and time-out all end here, so the caller must check that the marker is in the
    // result.
    if (n <= 0) break;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
  return buffer_;
}

// Returns earlier reads too. The peer has to close the connection, otherwise this returns only
// once a receive times out.
std::string Socket::read_to_end() {
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
  return buffer_;
}

Reply parse_reply(std::string_view text) {
  Reply r;
  std::size_t head_end = text.find("\r\n\r\n");
  // Without a complete head the reply keeps status 0 and an empty body.
  if (head_end == std::string_view::npos) return r;
  std::string_view head = text.substr(0, head_end);
  std::string_view rest = text.substr(head_end + 4);
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code takes positions 9 to 11, hence the minimum of 12 characters.
  if (status_line.size() >= 12) r.status = std::stoi(std::string(status_line.substr(9, 3)));
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t e = head.find("\r\n", pos);
    if (e == std::string_view::npos) e = head.size();
    std::string_view line = head.substr(pos, e - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      r.headers.add(std::string(line.substr(0, colon)), std::string(v));
    }
    pos = e + 2;
  }
  if (detail::ascii_iequal(r.headers.get("Transfer-Encoding"), "chunked")) {
    std::size_t i = 0;
    while (i < rest.size()) {
      std::size_t e = rest.find("\r\n", i);
      if (e == std::string_view::npos) break;
      // Chunk sizes are hexadecimal, and stoul stops at the first other character, so an extension
      // after ";" is ignored.
      std::size_t size = std::stoul(std::string(rest.substr(i, e - i)), nullptr, 16);
      if (size == 0) break;
      r.body.append(rest.substr(e + 2, size));
      // Skips the size line, the data and the data's own line break: for "10" at 0, e is 2, 16
      // bytes start at 4 and the next size is at 22.
      i = e + 2 + size + 2;
    }
  } else {
    r.body = std::string(rest);
  }
  return r;
}

Reply raw_exchange(int port, std::string_view request_text) {
  Socket s(port);
  s.send(request_text);
  return parse_reply(s.read_to_end());
}

namespace {
class ClientTransport : public Transport {
 public:
  explicit ClientTransport(const App& app) : client_(app) {}
  Reply send(const Call& call) override {
    TestRequestOptions o;
    o.headers = call.headers;
    if (!call.body.empty()) o.body = call.body;
    TestResponse res = client_.open(call.method, call.path, o);
    Reply r;
    r.status = res.status();
    r.headers = res.headers();
    r.body = res.body();
    return r;
  }

 private:
  TestClient client_;
};

class SocketTransport : public Transport {
 public:
  explicit SocketTransport(const App& app) : server_(app) {}
  Reply send(const Call& call) override {
    // raw_exchange() reads until the server closes, so the request must ask for that.
    std::string text = call.method + " " + call.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [k, v] : call.headers) text += k + ": " + v + "\r\n";
    // The length tells the server where the body ends; call.headers should not carry one as well.
    if (!call.body.empty()) text += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
    text += "\r\n" + call.body;
    return raw_exchange(server_.port(), text);
  }

 private:
  LiveServer server_;
};
}  // namespace

std::unique_ptr<Transport> make_transport(const std::string& kind, const App& app) {
  // Every kind other than "socket" gets the in-process transport.
  if (kind == "socket") return std::make_unique<SocketTransport>(app);
  return std::make_unique<ClientTransport>(app);
}

}  // namespace vx::web::testing
