// The python3 child: posix_spawn with three channels, one poll loop, a deadline.
#include "platform/pybridge/child.h"

#include "platform/py/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// run_child waits for a slot, sets up three channels, starts the interpreter and then serves all
// channels from one poll loop until both output channels end or the deadline passes. Serving them
// together matters: if the request were sent in full before anything was read, parent and child
// could each block on a full buffer. Descriptors, spawn actions and the slot are released by
// destructors, so early throws leave none behind. The child is reaped before the outcome is
// returned, with its exit code and the end of its log.
extern char** environ;

namespace vx::pybridge::detail {
namespace {

// The log may grow to twice this size before it is cut back, so that not every read has to shift
// the buffer.
constexpr std::size_t kLogTail = 8192;

// Sole owner of a descriptor, with -1 for none. Moving empties the source, so nothing is closed
// twice. The poll loop also uses the empty state to mark a finished channel.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const noexcept { return fd_; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

[[noreturn]] void fail_system(const std::string& what) {
  throw PythonError(what + ": " + py::errno_message(errno));
}

// A descriptor numbered 10 or above (so that the child's dup2 onto 0..3 never meets it), close-on-exec.
Fd high_fd(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  const int saved = errno;
  ::close(fd);
  // close may change errno, so the value left by fcntl is put back for fail_system to report.
  errno = saved;
  if (moved < 0) fail_system("the Python process could not be started");
  return Fd(moved);
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// At most `limits.max_children` children at once; a caller waits for its turn.
class ChildSlots {
 public:
  class Held {
   public:
    explicit Held(ChildSlots& s) : s_(s) {}
    // Without a copy, take returns the object by constructing it directly in the caller, so each
    // count taken is given back exactly once.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      {
        std::lock_guard guard(s_.m_);
        --s_.used_;
      }
      s_.cv_.notify_one();
    }

   private:
    ChildSlots& s_;
  };
  Held take(std::size_t limit) {
    std::unique_lock guard(m_);
    // Each caller measures the shared count against its own limit. A limit of 0 counts as 1;
    // otherwise the wait could never end.
    cv_.wait(guard, [&] { return used_ < std::max<std::size_t>(limit, 1); });
    ++used_;
    return Held(*this);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t used_ = 0;
};

ChildSlots& slots() {
  static ChildSlots s;
  return s;
}

}  // namespace

ChildOutcome run_child(const std::string& program, const std::string& request, const Limits& limits) {
  // Declared first and so destroyed last: the turn is held until the child has been reaped and the
  // descriptors are closed.
  const ChildSlots::Held slot = slots().take(limits.max_children);
  int sv[2];
  // A socket pair rather than a pipe, because send can then use MSG_NOSIGNAL: a child that stops
  // reading causes an error here, not a SIGPIPE to the whole process.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) fail_system("the Python process could not be started");
  Fd in_parent = high_fd(sv[0]);
  Fd in_child = high_fd(sv[1]);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) fail_system("the Python process could not be started");
  Fd out_parent = high_fd(p[0]);
  Fd out_child = high_fd(p[1]);
  if (::pipe2(p, O_CLOEXEC) != 0) fail_system("the Python process could not be started");
  Fd log_parent = high_fd(p[0]);
  Fd log_child = high_fd(p[1]);

  SpawnActions fa;
  posix_spawn_file_actions_adddup2(&fa.actions, in_child.get(), 0);
  // Standard output and error share the log channel, while the answer has descriptor 3 to itself,
  // so printed text can't mix with it. The copies made by dup2 are not close-on-exec and stay open
  // in the interpreter.
  posix_spawn_file_actions_adddup2(&fa.actions, log_child.get(), 1);
  posix_spawn_file_actions_adddup2(&fa.actions, log_child.get(), 2);
  posix_spawn_file_actions_adddup2(&fa.actions, out_child.get(), 3);
  // Nothing else of the server (its sockets, its store files) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&fa.actions, 4);

  std::vector<std::string> env_store;
  // Inherited settings of these three names are left out, so that the values added below are the
  // only ones.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("VX_CHILD_MEMORY_MB=") || entry.starts_with("OPENBLAS_NUM_THREADS=") ||
        entry.starts_with("OMP_NUM_THREADS="))
      continue;
    env_store.emplace_back(entry);
  }
  env_store.push_back("VX_CHILD_MEMORY_MB=" + std::to_string(limits.memory_mb));
  env_store.push_back("OPENBLAS_NUM_THREADS=1");
  env_store.push_back("OMP_NUM_THREADS=1");
  std::vector<char*> envp;
  // Pointers are taken only once env_store is complete; a later push_back could move the strings
  // and leave them dangling.
  for (std::string& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string interpreter = limits.interpreter;
  std::string flag_i = "-I", flag_c = "-c", code = program;
  std::vector<char*> argv{interpreter.data(), flag_i.data(), flag_c.data(), code.data(), nullptr};

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, interpreter.c_str(), &fa.actions, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    throw PythonError("python3 could not be started (" + interpreter + "): " + py::errno_message(rc));
  }
  // The parent must drop its copies of the child's ends. While it held a write end, read would
  // never report the end of the data and the loop would run to the deadline.
  in_child.reset();
  out_child.reset();
  log_child.reset();
  set_nonblocking(in_parent.get());
  set_nonblocking(out_parent.get());
  set_nonblocking(log_parent.get());

  ChildOutcome outcome;
  std::size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + limits.wall_clock;
  std::string log;
  char buf[65536];
  // The request channel is not part of the condition, as a child may answer without reading all of
  // its input.
  while (out_parent.get() >= 0 || log_parent.get() >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      outcome.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd fds[3];
    int n = 0;
    int in_slot = -1, out_slot = -1, log_slot = -1;
    if (in_parent.get() >= 0) {
      fds[n] = {in_parent.get(), POLLOUT, 0};
      in_slot = n++;
    }
    if (out_parent.get() >= 0) {
      fds[n] = {out_parent.get(), POLLIN, 0};
      out_slot = n++;
    }
    if (log_parent.get() >= 0) {
      fds[n] = {log_parent.get(), POLLIN, 0};
      log_slot = n++;
    }
    // A wait lasts at most one second, which also keeps a long limit within int. The deadline is
    // checked again on each round, including after an interrupted poll.
    const int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      fail_system("waiting for the Python process failed");
    }
    if (in_slot >= 0 && fds[in_slot].revents) {
      if (fds[in_slot].revents & (POLLERR | POLLHUP)) {
        in_parent.reset();
      } else {
        // A send may take only part of the request; `written` remembers where the next one goes
        // on.
        const ssize_t w = ::send(in_parent.get(), request.data() + written, request.size() - written, MSG_NOSIGNAL);
        if (w > 0) written += static_cast<std::size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR) in_parent.reset();
        if (written == request.size()) in_parent.reset();  // end of the request
      }
    }
    if (out_slot >= 0 && fds[out_slot].revents) {
      // Zero bytes means all write ends are closed. EAGAIN and EINTR only mean trying again next
      // round; other errors end the channel.
      const ssize_t r = ::read(out_parent.get(), buf, sizeof buf);
      if (r > 0) outcome.answer.append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EAGAIN && errno != EINTR)) out_parent.reset();
    }
    if (log_slot >= 0 && fds[log_slot].revents) {
      const ssize_t r = ::read(log_parent.get(), buf, sizeof buf);
      if (r > 0) {
        log.append(buf, static_cast<std::size_t>(r));
        // Past 16384 bytes only the last 8192 are kept, so a child that prints without end can't
        // fill memory.
        if (log.size() > 2 * kLogTail) log.erase(0, log.size() - kLogTail);
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        log_parent.reset();
      }
    }
  }
  int status = 0;
  // Collects the status after a normal end and after the kill at the deadline alike; without it
  // the child would stay a zombie. A signal may interrupt the wait, hence the loop.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is given as 128 plus its number, as shells do: SIGKILL gives 137.
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) outcome.exit_code = 128 + WTERMSIG(status);
  if (log.size() > kLogTail) log.erase(0, log.size() - kLogTail);
  outcome.log_tail = std::move(log);
  return outcome;
}

}  // namespace vx::pybridge::detail
