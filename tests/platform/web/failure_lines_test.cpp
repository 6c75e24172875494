// The line an escaped failure leaves on standard error: one whole line per failure, written in
// one piece, with the request's text unable to start a line of its own; in the server's log, one
// whole record per failure however long.
#include "platform/log/setup.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vx::web;

namespace {

TEST(WebFailureLines, OneWholeLinePerFailureUnderConcurrentRequests) {
  vx::test_support::TempDir d;
  const auto err_file = d.path / "err.txt";
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Standard error is a pipe in the server (the console capture reads it): lines written in
    // pieces by threads at the same time would mix there.
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(2);
    ::dup2(fds[1], 2);
    std::thread reader([&] {
      int out = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      char buf[65536];
      ssize_t n;
      while ((n = ::read(fds[0], buf, sizeof buf)) > 0) (void)!::write(out, buf, static_cast<std::size_t>(n));
      ::close(out);
    });
    {
      App app;
      app.route("/fail/<path:rest>", {"GET"}, "fail", [](Request&) -> Response { throw std::runtime_error("boom"); });
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t)
        threads.emplace_back([&app, t] {
          TestClient client(app);
          for (int i = 0; i < 200; ++i) client.get("/fail/" + std::to_string(t) + "%0A%5BINFO%5D%20forged");
        });
      for (auto& th : threads) th.join();
    }
    ::close(fds[1]);
    ::close(2);
    reader.join();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(err_file);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_TRUE(line.starts_with("Exception on /fail/") && line.ends_with("\\x0a[INFO] forged [GET]: boom")) << line;
  }
  EXPECT_EQ(lines, 1600);
}

TEST(WebFailureLines, LongFailureLinesOfThreadsAtOnceStayWholeRecordsOfTheServersLog) {
  // As the server runs: the log set up, the console captured. A failure's line far longer than
  // a pipe writes in one piece is still one record of its own in the log file.
  vx::test_support::TempDir d;
  const std::string tail(6000, 'y');
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    vx::log::setup_logging(d.path, true);
    {
      App app;
      app.route("/fail/<path:rest>", {"GET"}, "fail", [&](Request&) -> Response { throw std::runtime_error("boom " + tail); });
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t)
        threads.emplace_back([&app, t] {
          TestClient client(app);
          for (int i = 0; i < 50; ++i) client.get("/fail/" + std::to_string(t) + "/" + std::string(6000, 'x'));
        });
      for (auto& th : threads) th.join();
    }
    vx::log::shutdown();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(d.path / "logs" / "app.log");
  std::string line;
  int failures = 0;
  while (std::getline(in, line)) {
    ASSERT_TRUE(line.starts_with("[")) << line.substr(0, 200);
    if (line.find("Exception on /fail/") == std::string::npos) continue;
    ++failures;
    EXPECT_NE(line.find("] [ERROR] Exception on /fail/"), std::string::npos) << line.substr(0, 200);
    EXPECT_TRUE(line.ends_with("/" + std::string(6000, 'x') + " [GET]: boom " + tail)) << line.substr(0, 200);
  }
  EXPECT_EQ(failures, 400);
}

}  // namespace
