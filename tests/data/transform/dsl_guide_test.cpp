// Every example of the transformation-language guides runs: each "```dsl" block of each
// language's dsl.md is executed on the orders dataset the guide describes.
#include "data/transform/dsl_execute.h"
#include "platform/frame/civil_time.h"
#include "platform/os/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vx::transform {
namespace {

using frame::Column;
using frame::Frame;
namespace civil = frame::civil;

std::int64_t day(int y, unsigned m, unsigned d) { return civil::days_from_civil(y, m, d) * civil::kNsPerDay; }

Frame orders() {
  return Frame::from_columns({
      {"city", Column::strings({"Ankara", "İstanbul", "İzmir", "Bursa"})},
      {"region", Column::strings({"İç Anadolu", "Marmara", "Ege", "Marmara"})},
      {"amount", Column::float64({120.5, 80, 200, 45.25})},
      {"qty", Column::int64({3, 1, 5, 2})},
      {"order_date", Column::datetime({day(2024, 1, 15), day(2024, 2, 3), day(2024, 2, 20), day(2024, 3, 8)})},
      {"status", Column::strings({"paid", "n/a", "paid", "open"})},
  });
}

std::vector<std::string> dsl_blocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::size_t at = 0;
  while ((at = text.find("```dsl\n", at)) != std::string::npos) {
    const std::size_t start = at + 7;
    const std::size_t end = text.find("```", start);
    if (end == std::string::npos) break;
    blocks.push_back(text.substr(start, end - start));
    at = end + 3;
  }
  return blocks;
}

TEST(DslGuide, EveryExampleRuns) {
  const Frame df = orders();
  for (const char* lang : {"en", "tr"}) {
    const std::filesystem::path path = std::filesystem::path(VX_SOURCE_DIR) / "resources/guides" / lang / "dsl.md";
    const std::vector<std::string> blocks = dsl_blocks(os::read_file(path));
    EXPECT_GE(blocks.size(), 15u) << lang;
    for (const std::string& script : blocks) {
      try {
        const Frame out = execute_dsl(df, script);
        EXPECT_GT(out.num_rows(), 0u) << lang << ":\n" << script;
      } catch (const std::exception& e) {
        ADD_FAILURE() << lang << ": " << e.what() << "\n" << script;
      }
    }
  }
}

}  // namespace
}  // namespace vx::transform
