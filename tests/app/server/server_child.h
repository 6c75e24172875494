// The real server binary as a child process, and small loopback HTTP clients to talk to it.
#pragma once

#include "platform/json/json.h"
#include "platform/os/files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vx::server::testing {

namespace child_fs = std::filesystem;

// The server binary sits in the build folder beside the test binaries.
inline child_fs::path server_binary() { return os::executable_path().parent_path() / "vexorant"; }

// A connection to the loopback port; from the loopback address `from` ("127.0.0.2") when given,
// so that the server sees another client address.
inline int connect_loopback(int port, const std::string& from = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!from.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One HTTP/1.0 exchange on the loopback port; empty when nothing listens there.
inline std::string http_get(int port, const std::string& path) {
  int fd = connect_loopback(port);
  std::string reply;
  if (fd >= 0) {
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  return reply;
}

// One keep-alive HTTP/1.1 connection sending GET requests one after another.
class KeepAliveClient {
 public:
  explicit KeepAliveClient(int port) : fd_(connect_loopback(port)) {}
  ~KeepAliveClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;

  // The status of a whole answer read back, or nullopt when the connection failed or closed.
  std::optional<int> get(const std::string& path) {
    if (fd_ < 0) return std::nullopt;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return fail();
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return fail();
    const std::string head = pending_.substr(0, head_end);
    std::size_t length = 0;
    for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      static const std::string kLength = "content-length:";
      std::string name = head.substr(at, kLength.size());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == kLength) length = std::stoul(head.substr(at + kLength.size()));
    }
    while (pending_.size() < head_end + 4 + length)
      if (!fill()) return fail();
    pending_.erase(0, head_end + 4 + length);
    if (head.size() < 12) return fail();
    return std::stoi(head.substr(9, 3));
  }

 private:
  bool fill() {
    char buf[16384];
    ssize_t n;
    do {
      n = ::recv(fd_, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  std::optional<int> fail() {
    ::close(fd_);
    fd_ = -1;
    return std::nullopt;
  }
  int fd_;
  std::string pending_;
};

struct ChildOptions {
  child_fs::path binary = server_binary();
  // The working folder of the child; empty: the test's own.
  child_fs::path working_dir;
};

// The server started with the test's environment less every VEXORANT_ variable and PORT, plus
// `env`; standard output and error go to `dir`/console.txt. Killed when the object goes.
class Child {
 public:
  Child(const child_fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
        const ChildOptions& options = {})
      : out_(dir / "console.txt") {
    std::vector<std::string> argv_text{options.binary.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool ours = false;
      for (const char* name : {"VEXORANT_", "PORT="})
        if (entry.rfind(name, 0) == 0) ours = true;
      if (!ours) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + options.binary.string());
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The wait status once the child has ended.
  int wait() {
    if (pid_ > 0) {
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return status_;
  }
  // Reaps the child when it has ended, keeping its wait status for wait() and ended_how().
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = status;
    pid_ = -1;
    return false;
  }
  // How the server ended, for a failure message ("the server ended by signal 6"); empty while it runs.
  std::string ended_how() {
    if (running()) return {};
    if (WIFSIGNALED(status_)) return "the server ended by signal " + std::to_string(WTERMSIG(status_));
    return "the server exited with status " + std::to_string(WEXITSTATUS(status_));
  }
  pid_t pid() const { return pid_; }
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  std::string console() const { return os::read_file(out_); }

  // The port the server says it listens on ("[Startup] Listening on <host>:<port>"), for a
  // server started with PORT=0 so that the kernel picks a port nobody holds; 0 when it ends or
  // never says so (a guard, not a measure of start-up time).
  int wait_for_port() {
    static const std::regex listening(R"(\[Startup\] Listening on [^\s:]+:(\d+))");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      std::smatch m;
      const std::string text = console();
      if (std::regex_search(text, m, listening)) return std::stoi(m[1]);
      if (!running()) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  // Polls `path` until the server answers; the reply, or empty when it never came up (a guard
  // against a server that does not start, not a measure of start-up time).
  std::string wait_until_serving(int port, const std::string& path = "/") {
    std::string reply;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reply.empty() && running() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply = http_get(port, path);
    }
    return reply;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  child_fs::path out_;
};

// A whole HTTP answer read from the loopback port.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  json::Json json() const {
    try {
      return json::loads(body);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
};

// One HTTP/1.0 request sent whole on a connection of its own: the connection, -1 when it failed.
// With `timeout_s`, a read that waits longer than that many seconds ends the answer.
inline int send_request(int port, const std::string& method, const std::string& path, const std::string& cookie,
                        const std::string& content_type = {}, const std::string& body = {}, int timeout_s = 0,
                        const std::string& from = {}) {
  const int fd = connect_loopback(port, from);
  if (fd < 0) return fd;
  if (timeout_s > 0) {
    timeval tv{timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  std::string request = method + " " + path + " HTTP/1.0\r\nHost: localhost\r\n";
  if (!cookie.empty()) request += "Cookie: session=" + cookie + "\r\n";
  if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) return fd;
  ::close(fd);
  return -1;
}

// The answer on a connection send_request opened, read to its end; the connection is closed.
// Status 0 when no answer came.
inline Reply read_reply(int fd) {
  Reply reply;
  if (fd < 0) return reply;
  std::string raw;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const std::size_t end = raw.find("\r\n\r\n");
  if (raw.size() < 12 || end == std::string::npos) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  reply.head = raw.substr(0, end);
  reply.body = raw.substr(end + 4);
  return reply;
}

// One HTTP/1.0 exchange; status 0 when the connection failed (or, with `timeout_s`, when no
// answer came within that many seconds of waiting for a read).
inline Reply exchange(int port, const std::string& method, const std::string& path, const std::string& cookie,
                      const std::string& content_type = {}, const std::string& body = {}, int timeout_s = 0,
                      const std::string& from = {}) {
  return read_reply(send_request(port, method, path, cookie, content_type, body, timeout_s, from));
}

// URL-encoded form fields.
inline std::string form_text(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += "&";
    out += k + "=";
    for (unsigned char c : v) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
      else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
  }
  return out;
}

// The session cookie of a sign-in ("" when it failed), from the loopback address `from` when given.
inline std::string sign_in(int port, const std::string& user, const std::string& password, const std::string& from = {}) {
  const Reply r = exchange(port, "POST", "/login", "", "application/x-www-form-urlencoded",
                           form_text({{"user_code", user}, {"password", password}}), 0, from);
  const std::size_t at = r.head.find("session=");
  if (r.status != 302 || at == std::string::npos) return {};
  return r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
}

inline int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status); }

}  // namespace vx::server::testing
