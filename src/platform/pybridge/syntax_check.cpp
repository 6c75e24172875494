// The grammar check: a pool of kept python3 children that read length-prefixed texts on their
// standard input and write one JSON verdict per text on descriptor 3.
#include "platform/pybridge/syntax_check.h"

#include "platform/pybridge/child.h"
#include "platform/py/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Checks Python text for grammar errors in python3 children, either borrowed from a pool or
// started for one call. The pooled route takes a child, sends the text with its length in front,
// reads a JSON verdict framed the same way, and hands the child back before decoding the verdict.
// Both routes share the Python code that parses and the function that decodes. The pool's lock
// covers its list and count, while starting, talking to and killing a child happen outside it. A
// child whose exchange failed is dropped, since its stream may still deliver a late answer.
extern char** environ;

namespace vx::pybridge {
namespace {

using Clock = std::chrono::steady_clock;

// Covers a whole exchange: sending, parsing and reading back. The time-out messages below spell
// out 10 s, so they have to change together with this value.
constexpr auto kParseTime = std::chrono::seconds(10);
// Reaches the child through VX_CHILD_MEMORY_MB, where the Python code multiplies it by 1048576:
// 1024 gives an address space limit of 1073741824 bytes.
constexpr std::size_t kChildMemoryMb = 1024;

// The verdict of one text; shared by the kept and the fresh programs. Only ast.parse touches the
// text: nothing is compiled to code objects and nothing is run.
constexpr const char* kCheckFunction = R"PY(
import ast, json, os, struct, sys, warnings, resource
_mb = int(os.environ.get("VX_CHILD_MEMORY_MB", "0") or 0)
if _mb > 0:
    resource.setrlimit(resource.RLIMIT_AS, (_mb * 1048576, _mb * 1048576))
warnings.simplefilter("ignore")

def _verdict(data):
    src = data.decode("utf-8", "replace")
    try:
        ast.parse(src)
        return {"ok": True}
    except SyntaxError as e:
        line = e.lineno if isinstance(e.lineno, int) else None
        return {"ok": False, "syntax": True, "msg": "" if e.msg is None else str(e.msg), "text": str(e), "lineno": line}
    except ValueError as e:
        if "null bytes" in str(e):
            return {"ok": False, "syntax": True, "msg": str(e), "text": str(e), "lineno": None}
        return {"ok": False, "syntax": False, "type": type(e).__name__, "message": str(e)}
    except (MemoryError, RecursionError) as e:
        return {"ok": False, "syntax": False, "type": type(e).__name__, "message": str(e)}

_out = os.fdopen(3, "wb")
_in = os.fdopen(0, "rb")
)PY";

// Both directions use an 8-byte little-endian length ("<Q") followed by the body, which must match
// the packing in exchange(). End of input at either read ends the loop, so a child exits by itself
// once the parent's end of the socket closes. The flush is needed because the parent waits for the
// answer while the pipe stays open.
constexpr const char* kKeptLoop = R"PY(
def _read_exact(n):
    parts = []
    while n > 0:
        chunk = _in.read(n)
        if not chunk:
            return None
        parts.append(chunk)
        n -= len(chunk)
    return b"".join(parts)

while True:
    head = _read_exact(8)
    if head is None:
        break
    (n,) = struct.unpack("<Q", head)
    data = _read_exact(n)
    if data is None:
        break
    answer = json.dumps(_verdict(data)).encode("utf-8")
    _out.write(struct.pack("<Q", len(answer)) + answer)
    _out.flush()
)PY";

// Reads up to the end of input and writes bare JSON, so unlike the kept loop it has no length
// prefix on either side.
constexpr const char* kFreshTail = R"PY(
_out.write(json.dumps(_verdict(_in.read())).encode("utf-8"))
_out.flush()
)PY";

const std::string& kept_program() {
  static const std::string p = std::string(kCheckFunction) + kKeptLoop;
  return p;
}

const std::string& fresh_program() {
  static const std::string p = std::string(kCheckFunction) + kFreshTail;
  return p;
}

// Turns the child's JSON into a result. A grammar error is a normal result; an unreadable answer,
// or a failure of the parser that is not a grammar error, becomes a PythonError. Missing "ok" and
// "syntax" fields count as false, so an incomplete object ends in the throw and is not taken for a
// pass.
SyntaxCheck verdict_of(const std::string& answer) {
  Json v;
  try {
    v = Json::parse(answer);
  } catch (const std::exception&) {
    throw PythonError("the syntax check gave an unreadable answer");
  }
  SyntaxCheck out;
  if (v.value("ok", false)) return out;
  if (!v.value("syntax", false)) {
    throw PythonError("the syntax check failed: " + v.value("type", std::string("error")) + " " +
                      v.value("message", std::string()));
  }
  out.ok = false;
  out.message = v.value("msg", std::string());
  out.full_text = v.value("text", out.message);
  // Python's None arrives as JSON null, which is not an integer, so lineno then stays empty.
  if (auto it = v.find("lineno"); it != v.end() && it->is_number_integer()) out.lineno = it->get<std::int64_t>();
  return out;
}

[[noreturn]] void fail_system(const std::string& what, int err) {
  throw PythonError(what + ": " + py::errno_message(err));
}

// Moves a descriptor to the first free number from 10 up and closes the old one, whether or not
// the move worked. The child's descriptors 0 to 3 are assigned by dup2 in start(); a source
// numbered in that range could be overwritten before its turn, or be copied onto itself and keep
// its close-on-exec flag.
int high_cloexec(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  // Saved before close(), which may overwrite errno.
  const int saved = errno;
  ::close(fd);
  if (moved < 0) fail_system("the Python process could not be started", saved);
  return moved;
}

// One kept child: its request socket, its answer pipe, its process.
class KeptChild {
 public:
  KeptChild(const std::string& interpreter) : interpreter_(interpreter) { start(); }
  // A copy would close the same descriptors and kill the same process a second time.
  KeptChild(const KeptChild&) = delete;
  KeptChild& operator=(const KeptChild&) = delete;
  ~KeptChild() { stop(); }

  const std::string& interpreter() const noexcept { return interpreter_; }

  // One text in, one verdict out. Returns nullopt when the child is gone before it answered
  // anything (a stale child: the caller may retry on a new one). Throws on a timeout.
  std::optional<std::string> exchange(std::string_view code) {
    std::string request;
    request.reserve(code.size() + 8);
    // Lowest byte first: a text of 300 bytes (0x12c) is announced as 2c 01 followed by six zero
    // bytes.
    for (int i = 0; i < 8; ++i) request.push_back(static_cast<char>((std::uint64_t(code.size()) >> (8 * i)) & 0xff));
    request.append(code);
    // One deadline for the whole exchange, so a child that trickles out bytes cannot extend it.
    const auto deadline = Clock::now() + kParseTime;
    std::size_t sent = 0;
    std::string answer;
    std::uint64_t want = 0;
    bool have_len = false;
    char buf[65536];
    while (true) {
      const auto now = Clock::now();
      if (now >= deadline) throw PythonError("the syntax check took longer than 10 s");
      pollfd fds[2];
      nfds_t n = 0;
      int in_slot = -1;
      // The socket is polled for writing only while something is left to send; afterwards it would
      // be writable nearly all the time and turn the wait into a busy loop.
      if (sent < request.size()) {
        fds[n] = {in_, POLLOUT, 0};
        in_slot = static_cast<int>(n++);
      }
      const int out_slot = static_cast<int>(n);
      fds[n++] = {out_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      // With 10000 ms left this waits at most 1001 ms. The added 1 keeps a remainder below one
      // millisecond, which was rounded down to 0, from becoming a poll that does not wait.
      const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left, 1000)) + 1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        fail_system("waiting for the Python process failed", errno);
      }
      if (in_slot >= 0 && fds[in_slot].revents) {
        if (fds[in_slot].revents & (POLLERR | POLLHUP)) return std::nullopt;
        // MSG_NOSIGNAL makes a vanished child show up as an error return instead of a SIGPIPE that
        // could end this process. The flag exists for sockets, which is why requests do not travel
        // through a pipe. A short send is normal; the rest goes out on later rounds.
        const ssize_t w = ::send(in_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (w > 0) sent += static_cast<std::size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
      }
      if (fds[out_slot].revents) {
        const ssize_t r = ::read(out_, buf, sizeof buf);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
          // With no byte received the child was gone already, and the caller may try another. Part
          // of an answer means it died at work, which is an error.
          if (answer.empty()) return std::nullopt;
          throw PythonError("the Python process ended in the middle of its answer");
        }
        if (r > 0) answer.append(buf, static_cast<std::size_t>(r));
        // Decoded once, as soon as the 8 prefix bytes are there, however the reads were split. For
        // {"ok": true} the length is 12, so the answer is complete at 20 bytes and is returned
        // without its prefix.
        if (!have_len && answer.size() >= 8) {
          for (int i = 0; i < 8; ++i) want |= std::uint64_t(static_cast<unsigned char>(answer[i])) << (8 * i);
          have_len = true;
        }
        if (have_len && answer.size() >= 8 + want) return answer.substr(8, want);
      }
    }
  }

 private:
  void start() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      fail_system("the Python process could not be started", errno);
    const int in_parent = high_cloexec(sv[0]);
    const int in_child = high_cloexec(sv[1]);
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      ::close(in_parent);
      ::close(in_child);
      fail_system("the Python process could not be started", errno);
    }
    const int out_parent = high_cloexec(p[0]);
    const int out_child = high_cloexec(p[1]);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_child, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_child, 3);
    // File actions run in the order they were added, so this must stay last: it closes the
    // high-numbered sources of the two dup2 calls along with whatever else the child inherited.
    // The dup2 copies at 0 and 3 do not carry the close-on-exec flag and survive the exec.
    posix_spawn_file_actions_addclosefrom_np(&fa, 4);
    // The child starts with the default signal dispositions, whatever the server changed.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, unlike a handler, so it has to be reset
    // explicitly.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env_store;
    for (char** e = environ; e && *e; ++e) {
      const std::string_view entry(*e);
      // An inherited value is left out so that the child sees just the one added below.
      if (entry.starts_with("VX_CHILD_MEMORY_MB=")) continue;
      env_store.emplace_back(entry);
    }
    env_store.push_back("VX_CHILD_MEMORY_MB=" + std::to_string(kChildMemoryMb));
    std::vector<char*> envp;
    // Pointers are taken once env_store is complete, because growing the vector could move the
    // strings they point into.
    for (std::string& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string interpreter = interpreter_, flag_i = "-I", flag_c = "-c", program = kept_program();
    std::vector<char*> argv{interpreter.data(), flag_i.data(), flag_c.data(), program.data(), nullptr};
    // Returns the error number itself and does not search PATH for the interpreter.
    const int rc = ::posix_spawn(&pid_, interpreter.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(in_child);
    ::close(out_child);
    if (rc != 0) {
      ::close(in_parent);
      ::close(out_parent);
      pid_ = -1;
      throw PythonError("python3 could not be started (" + interpreter_ + "): " + py::errno_message(rc));
    }
    // Non-blocking mode is set on the parent's ends alone; the child's ends are separate and keep
    // blocking, as its read loop expects.
    in_ = in_parent;
    out_ = out_parent;
    ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
    ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
  }

  void stop() noexcept {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    in_ = out_ = -1;
    // The test matters because kill() with -1 would signal every process this one may signal. The
    // wait after the kill reaps the child, which would otherwise remain as a zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  std::string interpreter_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// The kept children: idle ones wait in `idle_`; at most `max_` exist at once.
class Pool {
 public:
  // An idle child (`reused` set) or a new one.
  std::unique_ptr<KeptChild> take(const std::string& interpreter, bool& reused) {
    std::unique_lock guard(m_);
    cv_.wait(guard, [&] { return !idle_.empty() || live_ < max_; });
    reused = false;
    while (!idle_.empty()) {
      std::unique_ptr<KeptChild> c = std::move(idle_.back());
      idle_.pop_back();
      if (c->interpreter() == interpreter) {
        reused = true;
        return c;
      }
      --live_;  // started for another interpreter: dropped
      guard.unlock();
      c.reset();
      guard.lock();
    }
    // Counted before the start, which runs unlocked so that other callers can go on meanwhile. If
    // the start throws, the slot is given back and a waiter is woken.
    ++live_;
    guard.unlock();
    try {
      return std::make_unique<KeptChild>(interpreter);
    } catch (...) {
      give_up_slot();
      throw;
    }
  }

  void put_back(std::unique_ptr<KeptChild> c) {
    {
      std::lock_guard guard(m_);
      idle_.push_back(std::move(c));
    }
    cv_.notify_one();
  }

  void drop(std::unique_ptr<KeptChild> c) {
    // The process is killed and reaped before its slot is released to another caller.
    c.reset();
    give_up_slot();
  }

 private:
  void give_up_slot() {
    {
      std::lock_guard guard(m_);
      --live_;
    }
    cv_.notify_one();
  }

  std::mutex m_;
  std::condition_variable cv_;
  // Used as a stack: the child returned last is taken first.
  std::vector<std::unique_ptr<KeptChild>> idle_;
  // Children that are idle, lent out or being started.
  std::size_t live_ = 0;
  // A quarter of the hardware threads but at least 2: 16 threads give 4, while 4 threads, or an
  // unknown count reported as 0, give 2.
  const std::size_t max_ = std::max(2u, std::thread::hardware_concurrency() / 4);
};

Pool& pool() {
  static Pool* p = new Pool();  // kept for the process's life; the children end with it
  return *p;
}

}  // namespace

SyntaxCheck check_python_syntax(std::string_view code) {
  const std::string interpreter = default_limits().interpreter;
  while (true) {
    bool reused = false;
    std::unique_ptr<KeptChild> child = pool().take(interpreter, reused);
    std::optional<std::string> answer;
    try {
      answer = child->exchange(code);
    } catch (...) {
      // After a time-out the child may still be parsing and answer later; reused, it would give
      // the next text the verdict of this one.
      pool().drop(std::move(child));
      throw;
    }
    if (!answer) {
      pool().drop(std::move(child));
      // An idle child that had gone away is replaced (each is tried once, so this ends); a new
      // child that gives no answer is a failure.
      if (reused) continue;
      throw PythonError("the Python syntax check process ended without an answer (" + interpreter + ")");
    }
    // Returned before decoding: the exchange was complete, so the child stays usable even if
    // verdict_of throws.
    pool().put_back(std::move(child));
    return verdict_of(*answer);
  }
}

SyntaxCheck check_python_syntax_fresh(std::string_view code, const Limits& limits) {
  Limits l = limits;
  l.memory_mb = kChildMemoryMb;
  // The caller's limit can shorten the time but not extend it past kParseTime: 30 s becomes 10 s,
  // 5 s stays 5 s.
  l.wall_clock = std::min<std::chrono::seconds>(l.wall_clock, std::chrono::seconds(kParseTime));
  const detail::ChildOutcome outcome = detail::run_child(fresh_program(), std::string(code), l);
  if (outcome.timed_out) throw PythonError("the syntax check took longer than 10 s");
  if (outcome.answer.empty())
    throw PythonError("the Python process ended without an answer (exit code " + std::to_string(outcome.exit_code) + ")");
  return verdict_of(outcome.answer);
}

}  // namespace vx::pybridge
