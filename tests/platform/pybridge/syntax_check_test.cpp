// The kept parse children: verdicts, reuse across calls and threads, and a clear failure (never
// "valid") when the interpreter cannot answer.
#include "platform/pybridge/syntax_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vx::pybridge {
namespace {

bool have_python() { return std::system("test -x /usr/bin/python3") == 0; }

// Sets VEXORANT_PYTHON for one scope.
class Interpreter {
 public:
  explicit Interpreter(const char* path) {
    if (const char* v = std::getenv("VEXORANT_PYTHON")) saved_ = v;
    ::setenv("VEXORANT_PYTHON", path, 1);
  }
  ~Interpreter() {
    if (saved_) ::setenv("VEXORANT_PYTHON", saved_->c_str(), 1);
    else ::unsetenv("VEXORANT_PYTHON");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(CheckPythonSyntax, VerdictsThroughKeptChildren) {
  if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
  EXPECT_TRUE(check_python_syntax("").ok);
  EXPECT_TRUE(check_python_syntax("fig.update_layout(title='Satış')\n").ok);
  const SyntaxCheck bad = check_python_syntax("a = 1\nb = (");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, "'(' was never closed");
  EXPECT_EQ(bad.lineno, 2);
  // Ill-formed UTF-8 is read with replacement characters, inside a string literal it parses.
  EXPECT_TRUE(check_python_syntax("x = '\xff\xfe'").ok);
  // A large text goes through the pipes whole.
  std::string big;
  while (big.size() < 2'000'000) big += "x = 'abcdefghijklmnopqrstuvwxyz'\n";
  EXPECT_TRUE(check_python_syntax(big).ok);
  const auto lines = static_cast<std::int64_t>(std::count(big.begin(), big.end(), '\n'));
  EXPECT_EQ(check_python_syntax(big + "(").lineno, lines + 1);
  // Fresh and kept agree.
  EXPECT_EQ(check_python_syntax_fresh("a = 1\nb = (").full_text, bad.full_text);
  // Many threads share the few children.
  std::vector<std::thread> threads;
  std::vector<int> right(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) right[t] += (check_python_syntax(i % 2 ? "ok = 1" : "no = (").ok == (i % 2 == 1));
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(right[t], 15);
}

// The kept parse children of this test process, by their process ids.
std::vector<pid_t> kept_children() {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != ::getpid()) continue;
    std::ifstream cmd(entry.path() / "cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(cmd)), {});
    if (cmdline.find("_verdict") != std::string::npos && cmdline.find("_read_exact") != std::string::npos)
      out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// A kept child that died while idle is replaced on the next check.
TEST(CheckPythonSyntax, ADeadIdleChildIsReplaced) {
  if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
  ASSERT_TRUE(check_python_syntax("x = 1").ok);
  const std::vector<pid_t> before = kept_children();
  ASSERT_FALSE(before.empty());
  for (pid_t pid : before) ::kill(pid, SIGKILL);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(check_python_syntax("x = 1").ok) << i;
  EXPECT_FALSE(check_python_syntax("x = (").ok);
}

TEST(CheckPythonSyntax, NoAnswerIsAnErrorNeverValid) {
  {
    const Interpreter missing("/nonexistent/python3");
    EXPECT_THROW(check_python_syntax("x = 1"), PythonError);
    EXPECT_THROW(check_python_syntax_fresh("x = 1", default_limits()), PythonError);
  }
  {
    const Interpreter silent("/bin/true");  // starts and ends without a word
    try {
      (void)check_python_syntax("x = 1");
      ADD_FAILURE() << "a silent interpreter gave a verdict";
    } catch (const PythonError& e) {
      EXPECT_NE(std::string(e.what()).find("without an answer"), std::string::npos) << e.what();
    }
  }
  if (have_python()) {
    EXPECT_TRUE(check_python_syntax("x = 1").ok);  // back to python3
  }
}

}  // namespace
}  // namespace vx::pybridge
