// The real server binary as a child process: the health-check switch's exit codes, serving on
// the PORT given, the log's start-up lines, a clean stop on SIGTERM, and a bad PORT.
#include "server_test_support.h"

#include "platform/os/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The server binary sits in the build folder beside the test binaries.
fs::path server_binary() { return os::executable_path().parent_path() / "vexorant"; }

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One HTTP/1.0 exchange on the loopback port; empty when nothing listens there.
std::string http_get(int port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

class Child {
 public:
  Child(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env) : out_(dir / "console.txt") {
    std::vector<std::string> argv_text{server_binary().string()};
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
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + server_binary().string());
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The wait status once the child has ended.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void signal(int sig) { ::kill(pid_, sig); }
  std::string console() const { return os::read_file(out_); }

 private:
  pid_t pid_ = -1;
  fs::path out_;
};

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status); }

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  }
  std::vector<std::string> env(const std::string& port = "") const {
    std::vector<std::string> e{"VEXORANT_BASE_DIR=" + base.path.string(),
                               "VEXORANT_RESOURCE_DIR=" + std::string(VX_SOURCE_DIR) + "/resources"};
    if (!port.empty()) e.push_back("PORT=" + port);
    return e;
  }
  std::string app_log() const {
    std::error_code ec;
    return fs::exists(base.path / "logs" / "app.log", ec) ? os::read_file(base.path / "logs" / "app.log") : "";
  }
  TempDir base;
};

TEST_F(ProcessTest, UnknownHealthCheckSuitesEndWithStatusTwo) {
  for (const char* suite : {"foo", "", " Full_AI "}) {
    SCOPED_TRACE(std::string("suite '") + suite + "'");
    Child child(base.path, {"--health-check-runner", suite, "--extra"}, env());
    EXPECT_EQ(exit_code(child.wait()), 2);
    const std::string name = suite == std::string(" Full_AI ") ? "full_ai" : suite;
    // Trailing blanks of a printed line are not logged.
    EXPECT_THAT(app_log(), HasSubstr("[INFO] Unknown health check runner:" + (name.empty() ? "" : " " + name) + "\n"));
    EXPECT_THAT(child.console(), HasSubstr("DEBUG: BASE_DIR=" + base.path.string() + "\n"));
  }
  // Console-only lines never reach the log.
  EXPECT_THAT(app_log(), Not(HasSubstr("DEBUG: BASE_DIR=")));
  EXPECT_TRUE(fs::is_directory(base.path / "dashboard_images"));
}

TEST_F(ProcessTest, ProductionPrintsNoDebugLines) {
  std::vector<std::string> e = env();
  e.push_back("VEXORANT_ENV= Production ");
  Child child(base.path, {"--health-check-runner", "foo"}, e);
  EXPECT_EQ(exit_code(child.wait()), 2);
  EXPECT_THAT(child.console(), Not(HasSubstr("DEBUG: ")));
  EXPECT_THAT(child.console(), HasSubstr("Unknown health check runner: foo"));
}

TEST_F(ProcessTest, TheSwitchAloneServesUntilSigterm) {
  const int port = free_port();
  Child child(base.path, {"--health-check-runner"}, env(std::to_string(port)));
  std::string reply;
  // A guard against a server that never comes up, not a measure of start-up time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reply.empty() && child.running() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reply = http_get(port, "/");
  }
  ASSERT_FALSE(reply.empty()) << child.console();
  EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 302"));
  EXPECT_THAT(reply, HasSubstr("Location: /login\r\n"));

  child.signal(SIGTERM);
  EXPECT_EQ(exit_code(child.wait()), 0);

  const std::string log = app_log();
  EXPECT_THAT(log, HasSubstr("] [INFO] [Startup] Listening on 0.0.0.0:" + std::to_string(port) + "\n"));
  EXPECT_THAT(log, HasSubstr("] [INFO] [Shutdown] Stopping the server\n"));
  static const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[(INFO|WARNING|ERROR)\] .*)");
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

TEST_F(ProcessTest, APortThatIsNotANumberEndsStartUpWithAFailure) {
  Child child(base.path, {}, env("http"));
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_THAT(app_log(), HasSubstr("[ERROR] Start-up failed: invalid literal for int() with base 10: 'http'"));
}

}  // namespace
}  // namespace vx::server::testing
