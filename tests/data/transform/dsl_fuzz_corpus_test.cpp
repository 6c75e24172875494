// Replays the seeds and kept findings of the front end's fuzz target as an ordinary test.
#include "fuzz/dsl_parse_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx::transform {
namespace {

TEST(DslFuzzCorpus, EveryInputParsesOrFailsWithAParseError) {
  const std::filesystem::path root = std::filesystem::path(VX_FIXTURES_DIR) / "data/transform/dsl_fuzz";
  std::size_t files = 0;
  for (const char* dir : {"seeds", "findings"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) {
      if (!entry.is_regular_file() || entry.path().filename() == ".gitkeep") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(fuzz::check_parse(text.str()), "") << entry.path();
      ++files;
    }
  }
  EXPECT_GE(files, 10u);
}

}  // namespace
}  // namespace vx::transform
