// The child-process runner.
#include "platform/process/child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts a program in its own process group with its output and error streams merged into one
// pipe, and hands that output over as lines. read_lines runs to the end of the output, while
// read_line_within takes one line under a time limit and keeps the rest in pending_. read_lines
// does not look at pending_, so switching to it after a timed read would miss the bytes held
// there. The exit status is reaped once and kept in status_, which the waits, the kill and the
// destructor check before they touch the pid.
extern char** environ;

namespace vx::process {

namespace {

// An exit code stays as it is and a death by signal turns negative: exit 3 gives 3, SIGKILL gives
// -9.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    const std::string name(entry.substr(0, eq));
    // An inherited entry that an override names is left out, so the old value does not stand
    // beside the new one.
    if (overrides.count(name)) continue;
    env.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into `texts`, which must outlive them unchanged; the null at the end marks the
// end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Child::Child(const SpawnOptions& options) : max_line_bytes_(options.max_line_bytes ? options.max_line_bytes : 1) {
  const std::string program = options.argv.empty() ? std::string() : options.argv.front();
  auto fail = [&](const std::string& reason) -> std::runtime_error {
    return std::runtime_error("Cannot start " + (program.empty() ? std::string("''") : program) + ": " + reason);
  };
  if (program.empty()) throw fail("no program given");

  int fds[2];
  // Close-on-exec keeps these two descriptors out of the started program; the copies made by dup2
  // at 1 and 2 stay open. The parent closes its write end after the spawn, since the pipe reports
  // its end only when no writer is left.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw fail(std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals and the signal mask would pass through exec, so the child gets default actions
  // and an empty mask.
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // Group 0 makes the child the leader of a new group numbered by its own pid, which is what
  // kill_and_reap signals as -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = child_environment(options.environment);
  auto argp = pointers(args);
  auto envp = pointers(env);
  // posix_spawn does not search PATH, so a bare name is not looked up there.
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    pid_ = -1;
    throw fail(std::strerror(rc));
  }
  out_fd_ = fds[0];
}

Child::~Child() {
  if (out_fd_ >= 0) ::close(out_fd_);
  // A child nobody has waited for is killed and reaped here, so it stays behind neither running
  // nor as a zombie.
  if (pid_ > 0 && !status_) kill_and_reap();
}

void Child::read_lines(const std::function<void(std::string_view line)>& on_line) {
  if (out_fd_ < 0) return;
  std::string line;
  bool after_cr = false;  // the last byte was a CR: an LF right after it belongs to it
  char buf[65536];
  auto emit = [&] {
    on_line(line);
    line.clear();
  };
  for (;;) {
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("Cannot read the child's output: ") + std::strerror(errno));
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (after_cr) {
        after_cr = false;
        if (c == '\n') continue;
      }
      if (c == '\n' || c == '\r') {
        after_cr = c == '\r';
        emit();
        continue;
      }
      // Bytes past the limit are dropped but still read, so a long line does not block the child
      // on a full pipe: with a limit of 4, "abcdef" arrives as "abcd".
      if (line.size() < max_line_bytes_) line.push_back(c);
    }
  }
  // The last line may end without a line break.
  if (!line.empty()) emit();
  ::close(out_fd_);
  out_fd_ = -1;
}

std::optional<std::string> Child::read_line_within(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pending_cr_ && !pending_.empty() && pending_.front() == '\n') pending_.erase(0, 1);
    if (!pending_.empty()) pending_cr_ = false;
    if (const std::size_t end = pending_.find_first_of("\r\n"); end != std::string::npos) {
      std::string line = pending_.substr(0, std::min(end, max_line_bytes_));
      pending_cr_ = pending_[end] == '\r';
      pending_.erase(0, end + 1);
      return line;
    }
    if (out_fd_ < 0) {
      if (pending_.empty()) return std::nullopt;
      std::string line = std::move(pending_);
      pending_.clear();
      if (line.size() > max_line_bytes_) line.resize(max_line_bytes_);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // A time-out answers nullopt just as the end of the output does; the bytes of an unfinished
    // line stay in pending_ for the next call.
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{out_fd_, POLLIN, 0};
    // One poll waits a second at most, which keeps the count within int; the loop then looks at
    // the deadline again.
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("Cannot read the child's output: ") + std::strerror(errno));
    if (ready <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::runtime_error(std::string("Cannot read the child's output: ") + std::strerror(errno));
    }
    if (n == 0) {
      ::close(out_fd_);
      out_fd_ = -1;
      // The next round hands out what pending_ still holds before nullopt tells the end.
      continue;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

bool Child::try_reap(bool block) {
  // Once reaped, the pid may be given to another process, so it is not waited for again.
  if (status_) return true;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
      status_ = decode_status(status);
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // not our child any more (reaped elsewhere): nothing left to wait for
      status_ = -1;
      return true;
    }
    return false;
  }
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
  // The child is checked before the deadline, so a limit of zero still notices one that has ended.
  const auto until = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  while (!try_reap(false)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, until - now));
    // The pause grows 1, 2, 4 up to 100 ms: a quick exit is seen early and a long wait costs few
    // wake-ups.
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
  return status_;
}

int Child::kill_and_reap() {
  if (!status_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this waits without a limit; a blocking try_reap sets
    // status_ on each way out, which the dereference below needs.
    try_reap(true);
  }
  return *status_;
}

}  // namespace vx::process
