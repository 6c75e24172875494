// The real server binary as a child process: the health-check switch's exit codes, serving on
// the PORT given, the log's start-up lines, a clean stop on SIGTERM, and a bad PORT.
#include "server_child.h"
#include "server_test_support.h"

#include "platform/os/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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
  for (const char* suite : {"foo", "", " Full-AI ", "nope", "resilience_x"}) {
    SCOPED_TRACE(std::string("suite '") + suite + "'");
    Child child(base.path, {"--health-check-runner", suite, "--extra"}, env());
    EXPECT_EQ(exit_code(child.wait()), 2);
    const std::string name = suite == std::string(" Full-AI ") ? "full-ai" : suite;
    // Trailing blanks of a printed line are not logged.
    EXPECT_THAT(app_log(), HasSubstr("[INFO] Unknown health check runner:" + (name.empty() ? "" : " " + name) + "\n"));
    EXPECT_THAT(child.console(), HasSubstr("DEBUG: BASE_DIR=" + base.path.string() + "\n"));
  }
  // Console-only lines never reach the log.
  EXPECT_THAT(app_log(), Not(HasSubstr("DEBUG: BASE_DIR=")));
  EXPECT_TRUE(fs::is_directory(base.path / "dashboard_images"));

  // A registered suite with a bad line: its own parser's status 2, before any request.
  for (const char* suite : {" Browser_Smoke ", "FULL_AI", "resilience"}) {
    SCOPED_TRACE(suite);
    fs::remove(base.path / "logs" / "app.log");
    Child bad(base.path, {"--health-check-runner", suite, "--subject-id", "-99901", "--extra"}, env());
    EXPECT_EQ(exit_code(bad.wait()), 2);
    EXPECT_THAT(app_log(), HasSubstr("error: the following arguments are required: --etl-id\n"));
  }
  EXPECT_THAT(app_log(), Not(HasSubstr("/api/subjects")));
  EXPECT_FALSE(fs::exists(base.path / "app" / "test_suite" / "reports"));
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
  // PORT=0: the kernel picks a port nobody holds; the server says which.
  Child child(base.path, {"--health-check-runner"}, env("0"));
  const int port = child.wait_for_port();
  ASSERT_NE(port, 0) << child.console();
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

// The thread names of a running process.
std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name)) names.push_back(name);
  }
  return names;
}

TEST_F(ProcessTest, TheServingProcessPurgesFreedPagesInTheBackground) {
  // Without the allocator's background thread, pages freed in the arenas of threads that went
  // quiet stay resident under steady load, and a long-lived server keeps growing.
  Child child(base.path, {"--health-check-runner"}, env("0"));
  const int port = child.wait_for_port();
  ASSERT_NE(port, 0) << child.console();
  ASSERT_FALSE(child.wait_until_serving(port).empty()) << child.console();
  auto purging = [&] {
    for (const std::string& name : thread_names(child.pid()))
      if (name == "jemalloc_bg_thd") return true;
    return false;
  };
  // A guard against a thread that never comes, not a measure of how soon it does.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!purging() && child.running() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(purging()) << ::testing::PrintToString(thread_names(child.pid()));
  child.signal(SIGTERM);
  EXPECT_EQ(exit_code(child.wait()), 0);
}

TEST_F(ProcessTest, APortThatIsNotANumberEndsStartUpWithAFailure) {
  Child child(base.path, {}, env("http"));
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_THAT(app_log(), HasSubstr("[ERROR] Start-up failed: invalid literal for int() with base 10: 'http'"));
}

}  // namespace
}  // namespace vx::server::testing
