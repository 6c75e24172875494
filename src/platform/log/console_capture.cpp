// Capture of descriptors 1 and 2 into log sinks through pipes read by one thread.
#include "platform/log/console_capture.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vx::log {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ConsoleCapture::ConsoleCapture(StreamToLogger& out, StreamToLogger& err) {
  streams_[0].sink = &out;
  streams_[1].sink = &err;
  int pipes[2][2] = {{-1, -1}, {-1, -1}};
  auto undo = [&] {
    for (auto& p : pipes) close_fd(p[0]), close_fd(p[1]);
    close_fd(wake_[0]);
    close_fd(wake_[1]);
    close_fd(saved_[0]);
    close_fd(saved_[1]);
  };
  std::fflush(stdout);
  std::fflush(stderr);
  // Read ends, the wake-up pipe and the saved console are private to this process; the new
  // descriptors 1 and 2 are inherited by children, whose output is then captured as well.
  if (::pipe2(pipes[0], O_CLOEXEC) != 0 || ::pipe2(pipes[1], O_CLOEXEC) != 0 ||
      ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0 ||
      (saved_[0] = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) < 0 ||
      (saved_[1] = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) < 0) {
    int e = errno;
    undo();
    errno = e;
    fail("console capture");
  }
  for (int k = 0; k < 2; ++k) ::fcntl(pipes[k][0], F_SETFL, O_NONBLOCK);
  if (::dup2(pipes[0][1], STDOUT_FILENO) < 0 || ::dup2(pipes[1][1], STDERR_FILENO) < 0) {
    int e = errno;
    ::dup2(saved_[0], STDOUT_FILENO);
    ::dup2(saved_[1], STDERR_FILENO);
    undo();
    errno = e;
    fail("console capture");
  }
  close_fd(pipes[0][1]);
  close_fd(pipes[1][1]);
  streams_[0].read_fd = pipes[0][0];
  streams_[1].read_fd = pipes[1][0];
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  set_last_resort_fd(saved_[1]);
  thread_ = std::thread([this] { run(); });
}

ConsoleCapture::~ConsoleCapture() {
  stop();
  close_fd(saved_[0]);
  close_fd(saved_[1]);
}

void ConsoleCapture::stop() {
  if (stopped_) return;
  stopped_ = true;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // From here on the console gets what is printed; what is already in the pipes is still logged.
  ::dup2(saved_[0], STDOUT_FILENO);
  ::dup2(saved_[1], STDERR_FILENO);
  stopping_.store(true);
  char b = 1;
  (void)!::write(wake_[1], &b, 1);
  if (thread_.joinable()) thread_.join();
  for (Stream& s : streams_) close_fd(s.read_fd);
  close_fd(wake_[0]);
  close_fd(wake_[1]);
  set_last_resort_fd(STDERR_FILENO);
}

bool ConsoleCapture::drain(Stream& s) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(s.read_fd, buf, sizeof buf);
    if (n > 0) {
      s.pending.append(buf, static_cast<std::size_t>(n));
      pass_lines(s, false);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void ConsoleCapture::pass_lines(Stream& s, bool all) {
  if (all) {
    if (!s.pending.empty()) s.sink->write(s.pending);
    s.pending.clear();
    return;
  }
  std::size_t newline = s.pending.rfind('\n');
  if (newline != std::string::npos) {
    s.sink->write(std::string_view(s.pending).substr(0, newline + 1));
    s.pending.erase(0, newline + 1);
  }
  while (s.pending.size() > kMaxOpenLine) {
    // An endless line is passed on in pieces, never cutting a UTF-8 sequence.
    std::size_t end = kMaxOpenLine;
    while (end > 0 && (static_cast<unsigned char>(s.pending[end]) & 0xC0) == 0x80) --end;
    if (end == 0) end = kMaxOpenLine;
    s.sink->write(std::string_view(s.pending).substr(0, end));
    s.pending.erase(0, end);
  }
}

void ConsoleCapture::run() {
  for (;;) {
    pollfd fds[3];
    nfds_t n = 0;
    int index[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
      if (!streams_[k].open) continue;
      index[k] = static_cast<int>(n);
      fds[n++] = {streams_[k].read_fd, POLLIN, 0};
    }
    fds[n++] = {wake_[0], POLLIN, 0};
    int rc = ::poll(fds, n, -1);
    if (rc < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k)
      if (index[k] >= 0 && (fds[index[k]].revents & (POLLIN | POLLHUP | POLLERR)))
        streams_[k].open = drain(streams_[k]);
    if (stopping_.load() || (!streams_[0].open && !streams_[1].open)) break;
  }
  // Whatever was written before the descriptors were put back is still in the pipes.
  for (Stream& s : streams_) {
    if (s.open) drain(s);
    pass_lines(s, true);
  }
}

}  // namespace vx::log
