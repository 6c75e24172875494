// The benchmarks' one median, as the C++ benchmarks call it and as the shell scripts run it
// (the `median` command): the middle of an odd count, the mean of the two middle values of an
// even one, whatever the order.
#include "bench/support/median.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

// What the command prints for `args` (as arguments, or on its standard input), its status.
std::pair<std::string, int> run_command(const std::vector<double>& values, bool on_stdin) {
  std::string line = VX_MEDIAN_COMMAND;
  std::string numbers;
  char text[64];
  for (double v : values) {
    std::snprintf(text, sizeof text, " %.17g", v);
    numbers += text;
  }
  line = on_stdin ? "printf '%s\\n'" + numbers + " | " + line : line + numbers;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  while (std::fgets(text, sizeof text, pipe)) out += text;
  return {out, ::pclose(pipe)};
}

TEST(BenchMedian, TheMiddleOfAnOddCountAndTheMeanOfTheTwoMiddleValuesOfAnEvenOne) {
  const struct {
    std::vector<double> values;
    double median;
  } cases[] = {
      {{7}, 7},
      {{2, 1}, 1.5},
      {{5, 1, 3}, 3},
      {{4, 1, 3, 2}, 2.5},
      {{1, 1, 2, 2}, 1.5},
      {{-3, 10, -1, 4, 0, 2}, 1},
      // Ten rounds whose two middle values are 1.56 and 2.06.
      {{2.4, 1.2, 1.56, 3.1, 2.06, 1.3, 2.2, 1.4, 2.9, 1.5}, 1.81},
      {{9, 9, 9}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_DOUBLE_EQ(vx::bench::median(c.values), c.median);
    for (bool on_stdin : {false, true}) {
      const auto [printed, status] = run_command(c.values, on_stdin);
      EXPECT_EQ(status, 0) << printed;
      EXPECT_EQ(std::stod(printed.empty() ? "nan" : printed), vx::bench::median(c.values))
          << (on_stdin ? "read from its input: " : "as arguments: ") << printed;
    }
  }
  EXPECT_EQ(vx::bench::median({}), 0);
}

TEST(BenchMedian, TheCommandRefusesAValueThatIsNoNumber) {
  FILE* pipe = ::popen((std::string(VX_MEDIAN_COMMAND) + " 1 2x 3 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char text[64];
  std::string out;
  while (std::fgets(text, sizeof text, pipe)) out += text;
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << " " << out;
  EXPECT_EQ(out, "");
}

// Every benchmark that prints a median takes it from the one header: none picks a middle value
// of its own (one that takes the upper middle of an even count makes its figures disagree with
// the others' on the same runs).
TEST(BenchMedian, EveryBenchmarkTakesItsMedianFromTheOneHeader) {
  const std::regex own_middle(R"(\.size\(\)\s*/\s*2\b|nth_element)");
  int printing = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VX_BENCH_DIR)) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    if (path.filename() == "median.h") continue;
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("median") == std::string::npos) continue;
    SCOPED_TRACE(path.string());
    ++printing;
    std::smatch found;
    EXPECT_FALSE(std::regex_search(text, found, own_middle)) << "a middle value of its own: " << found.str();
    if (text.find("median(") != std::string::npos)
      EXPECT_NE(text.find("median.h\""), std::string::npos) << "tells a median without the one header";
  }
  EXPECT_GT(printing, 3);
}

}  // namespace
