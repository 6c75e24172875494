// The connection stream of the transport.
#include "platform/web/connection_stream.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace vx::web {

namespace {

void address_of(const sockaddr_storage& ss, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
      // An IPv4 client on a dual-stack socket is named as IPv4, like everywhere else.
      ::inet_ntop(AF_INET, reinterpret_cast<const unsigned char*>(&a->sin6_addr) + 12, text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    }
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, int stop_fd, int abandon_fd, Limits limits)
    : fd_(fd), stop_fd_(stop_fd), abandon_fd_(abandon_fd), limits_(limits) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) address_of(ss, peer_ip_, peer_port_);
  len = sizeof ss;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) address_of(ss, local_ip_, local_port_);
}

ConnectionStream::~ConnectionStream() {
  if (fd_ >= 0) ::close(fd_);
}

int ConnectionStream::wait(short events, Clock::time_point until, bool idle, bool abandonable) const {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd fds[3] = {{fd_, events, 0}, {abandonable ? abandon_fd_ : -1, POLLIN, 0}, {idle ? stop_fd_ : -1, POLLIN, 0}};
    int n = ::poll(fds, 3, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) continue;
    // Bytes a client sent before the stop are still read: its request is served (or, past the
    // stop's wait, answered for).
    if (fds[0].revents & (events | POLLHUP | POLLERR)) return 1;
    if (fds[1].revents & POLLIN) return -1;
    if (fds[2].revents & POLLIN) return -1;
  }
}

bool ConnectionStream::peer_gone() const {
  if (fd_ < 0) return true;
  pollfd fds{fd_, POLLIN | POLLRDHUP, 0};
  int n;
  do {
    n = ::poll(&fds, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  if (fds.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
  // Readable: the end of the stream, or bytes of a next request sent ahead (a pipelining client
  // is still there). Only a look: what is there stays for the parser.
  char byte;
  ssize_t got;
  do {
    got = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return true;
  return got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
}

bool ConnectionStream::wait_for_request(Clock::time_point until) {
  if (pos_ < len_) return true;
  return wait(POLLIN, until, true) == 1;
}

void ConnectionStream::begin_head(Clock::time_point deadline) {
  in_head_ = true;
  head_deadline_ = deadline;
  head_bytes_ = 0;
  head_timed_out_ = read_timed_out_ = head_too_large_ = head_line_ended_ = false;
}

void ConnectionStream::end_head() { in_head_ = false; }

bool ConnectionStream::is_readable() const {
  if (pos_ < len_) return true;
  return wait(POLLIN, Clock::now() + limits_.read_timeout, in_head_) == 1;
}

bool ConnectionStream::is_writable() const {
  return wait(POLLOUT, Clock::now() + limits_.write_timeout, false, false) == 1;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (in_head_) {
    if (head_bytes_ >= limits_.max_head_bytes) {  // a head this large is not read on
      head_too_large_ = true;
      return -1;
    }
    size = std::min(size, limits_.max_head_bytes - head_bytes_);
  }
  if (pos_ == len_) {
    const Clock::time_point until = in_head_ ? head_deadline_ : Clock::now() + limits_.read_timeout;
    int ready = wait(POLLIN, until, in_head_);
    if (ready == 0) {
      (in_head_ ? head_timed_out_ : read_timed_out_) = true;
      return -1;
    }
    if (ready < 0) return -1;
    ssize_t n;
    do {
      n = ::recv(fd_, buf_, sizeof buf_, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
  }
  std::size_t take = std::min(size, len_ - pos_);
  std::memcpy(ptr, buf_ + pos_, take);
  pos_ += take;
  if (in_head_) {
    head_bytes_ += take;
    if (!head_line_ended_ && std::memchr(ptr, '\n', take)) head_line_ended_ = true;
  }
  return static_cast<ssize_t>(take);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!commit_answer()) return -1;
  // An answer begun is written on after the stop's wait has run out, within the write time-out
  // (the stop leaves it behind a little later).
  if (wait(POLLOUT, Clock::now() + limits_.write_timeout, false, false) != 1) return -1;
  ssize_t n;
  do {
    n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool ConnectionStream::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ConnectionStream::begin_request(std::string label, std::function<StopAnswer()> refusal) {
  std::lock_guard<std::mutex> lock(request_mutex_);
  request_label_ = std::move(label);
  refusal_ = std::move(refusal);
  handling_ = true;
  lasting_ = false;
}

bool ConnectionStream::begin_lasting_effect() {
  std::lock_guard<std::mutex> lock(request_mutex_);
  if (abandoned_) return false;
  lasting_ = true;
  return true;
}

bool ConnectionStream::holds_lasting_request() {
  std::lock_guard<std::mutex> lock(request_mutex_);
  return lasting_;
}

bool ConnectionStream::commit_answer() {
  std::lock_guard<std::mutex> lock(request_mutex_);
  if (abandoned_) return false;
  handling_ = false;
  return true;
}

void ConnectionStream::end_request() {
  std::lock_guard<std::mutex> lock(request_mutex_);
  handling_ = false;
  lasting_ = false;
  refusal_ = nullptr;
}

std::optional<ConnectionStream::Abandoned> ConnectionStream::abandon(std::string_view answer) {
  std::lock_guard<std::mutex> lock(request_mutex_);
  if (!handling_ || abandoned_ || lasting_ || fd_ < 0) return std::nullopt;
  StopAnswer own;
  if (refusal_) {
    try {
      own = refusal_();
    } catch (...) {
      own = {};
    }
  }
  if (!own.bytes.empty()) answer = own.bytes;
  abandoned_ = true;
  handling_ = false;
  // A few hundred bytes fit in any socket's send queue; a peer that lets it fill gets nothing.
  while (!answer.empty()) {
    const ssize_t n = ::send(fd_, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd_, SHUT_WR);
  return Abandoned{request_label_, std::move(own.then)};
}

void ConnectionStream::close_after_sending(std::chrono::milliseconds linger) {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_WR);
  // Closing with unread bytes resets the connection and drops what is still queued, so the
  // answer is let out first; what the peer still sends is not read.
  // The queue counts the end-of-stream mark as one byte: at most that one left, the answer has
  // arrived.
  const auto until = Clock::now() + linger;
  for (;;) {
    int queued = 0;
    if (::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued <= 1 || Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard<std::mutex> lock(request_mutex_);  // abandon() may be looking at the socket
  ::close(fd_);
  fd_ = -1;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = peer_ip_;
  port = peer_port_;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = local_ip_;
  port = local_port_;
}

}  // namespace vx::web
