// A raw HTTP/1.1 client over loopback sockets for tests that must show what a server does on the
// wire: a chosen local address (127.0.0.x stands for different clients), bodies streamed while
// the answer is watched, slow senders, and the process's resident memory read from /proc.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::test_support {

class LoopbackConnection {
 public:
  // Connects to 127.0.0.1:`port` from `local_address` (any 127.0.0.0/8 address).
  explicit LoopbackConnection(int port, const std::string& local_address = "127.0.0.1", int send_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    if (send_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, local_address.c_str(), &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) throw std::runtime_error("bind");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~LoopbackConnection() { close(); }
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // False once the peer refuses more bytes (closed or reset).
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Everything that arrives within `timeout` (less when the peer closes).
  std::string read_for(std::chrono::milliseconds timeout) {
    return read_until(timeout, [](const std::string&) { return false; });
  }

  // Reads until the answer's head and `Content-Length` body (or the peer's close) have arrived.
  std::string read_answer(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return read_until(timeout, [](const std::string& out) { return complete(out); });
  }

  // True when the peer closes (or resets) the connection within `timeout`; data that arrives
  // first is dropped.
  bool closed_by_peer_within(std::chrono::milliseconds timeout) {
    if (peer_closed_) return true;
    read_for(timeout);
    return peer_closed_;
  }
  bool peer_closed() const { return peer_closed_; }

  struct StreamResult {
    std::uint64_t body_bytes_sent = 0;  // when the answer's first bytes were seen
    std::string answer;                 // what arrived (the status line at least)
    bool answered = false;
  };

  // Sends `head`, then up to `body_bytes` of body (as chunks of `piece` bytes when `chunked`),
  // watching for an answer between writes; stops at the first answer bytes.
  StreamResult stream_body(std::string_view head, std::uint64_t body_bytes, bool chunked,
                           std::size_t piece = 64 * 1024,
                           std::chrono::seconds give_up = std::chrono::seconds(120)) {
    StreamResult r;
    if (!send_all(head)) return r;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    const std::string data(piece, 'x');
    std::string pending;
    const auto end = std::chrono::steady_clock::now() + give_up;
    bool last_chunk_queued = false;
    while (std::chrono::steady_clock::now() < end) {
      if (pending.empty() && !last_chunk_queued) {
        std::uint64_t left = body_bytes - r.body_bytes_sent;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece));
        if (n == 0) {
          if (chunked) pending = "0\r\n\r\n";
          last_chunk_queued = true;
        } else if (chunked) {
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", n);
          pending = std::string(size) + data.substr(0, n) + "\r\n";
          r.body_bytes_sent += n;
        } else {
          pending = data.substr(0, n);
          r.body_bytes_sent += n;
        }
      }
      pollfd p{fd_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
      if (::poll(&p, 1, 1000) < 0) break;
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        r.answer += read_available();
        if (!r.answer.empty() || peer_closed_) break;
      }
      if (p.revents & POLLOUT) {
        ssize_t n = ::send(fd_, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      }
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    r.answer += read_answer();
    r.answered = !r.answer.empty();
    return r;
  }

 private:
  // What arrives within `timeout` until `done` holds for it (or the peer closes).
  template <class Done>
  std::string read_until(std::chrono::milliseconds timeout, Done done) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done(out)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[16384];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        peer_closed_ = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  std::string read_available() {
    std::string out;
    char buf[16384];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) peer_closed_ = true;
      break;
    }
    return out;
  }

  static bool complete(const std::string& text) {
    std::size_t head_end = text.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    std::string head = text.substr(0, head_end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t cl = head.find("\r\ncontent-length:");
    if (cl == std::string::npos) return head.find("transfer-encoding: chunked") == std::string::npos;
    std::size_t length = std::stoul(head.substr(cl + 17));
    return text.size() >= head_end + 4 + length;
  }

  int fd_ = -1;
  bool peer_closed_ = false;
};

// The status code of an answer's first line (0 when there is none).
inline int answer_status(std::string_view answer) {
  if (answer.size() < 12 || !answer.starts_with("HTTP/1.")) return 0;
  return std::atoi(std::string(answer.substr(9, 3)).c_str());
}

// A header's value in an answer's head ("" when absent); the name is matched without case.
inline std::string answer_header(std::string_view answer, std::string_view name) {
  std::string head(answer.substr(0, answer.find("\r\n\r\n")));
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string key = "\r\n" + std::string(name) + ":";
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = lower.find(key);
  if (at == std::string::npos) return "";
  std::size_t start = at + key.size();
  std::size_t end = head.find("\r\n", start);
  std::string value = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

// The process's resident set and its peak since the last reset_peak_resident(), in KiB.
inline std::uint64_t proc_status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stoull(line.substr(field.size() + 1));
  return 0;
}
inline std::uint64_t resident_kib() { return proc_status_kib("VmRSS"); }
inline std::uint64_t peak_resident_kib() { return proc_status_kib("VmHWM"); }
inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace vx::test_support
