/*
 * Frames DevTools traffic over one descriptor. send numbers a command, writes it out whole and
 * returns the number without waiting, so an answer has to be found by its id among the messages
 * that read gives. read hands out one message per call in order of arrival and keeps the bytes
 * behind it in buffer_ for the next call.
 */
#include "platform/browser/devtools_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vx::browser {

namespace {
// Answers carry whole PNG pictures and PDF documents in base64.
constexpr std::size_t kMaxMessage = 512u << 20;
}  // namespace

DevtoolsPipe::DevtoolsPipe(int fd) : fd_(fd) {}

DevtoolsPipe::~DevtoolsPipe() { ::close(fd_); }

int DevtoolsPipe::send(const std::string& method, json::Json params, const std::string& session) {
  const int id = ++next_id_;
  json::Json msg{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) msg["sessionId"] = session;
  // dump writes a NUL inside a string as an escape, so the byte added below is the only one.
  // Invalid UTF-8 is replaced, where the default handler would throw.
  std::string text = msg.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  text.push_back('\0');
  std::size_t off = 0;
  while (off < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error here; a SIGPIPE would by default end the
    // process.
    const ssize_t n = ::send(fd_, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 1000);
        continue;
      }
      throw PipeClosed("the Chromium pipe is closed");
    }
    off += static_cast<std::size_t>(n);
  }
  return id;
}

std::optional<json::Json> DevtoolsPipe::read(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Resuming at scanned_ avoids searching a long message from its start after each chunk.
    const std::size_t nul = buffer_.find('\0', scanned_);
    if (nul != std::string::npos) {
      json::Json msg = json::Json::parse(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(nul), nullptr,
                                         false);
      // A message that is no JSON means the stream cannot be trusted any more.
      if (msg.is_discarded()) throw PipeClosed("Chromium sent a malformed DevTools message");
      buffer_.erase(0, nul + 1);
      scanned_ = 0;
      return msg;
    }
    scanned_ = buffer_.size();
    if (buffer_.size() > kMaxMessage) throw PipeClosed("a Chromium message exceeds the size limit");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checked after the buffer, so a whole message already received is returned even past the
    // deadline.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n == 0) throw PipeClosed("the Chromium pipe is closed");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw PipeClosed("the Chromium pipe is closed");
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace vx::browser
