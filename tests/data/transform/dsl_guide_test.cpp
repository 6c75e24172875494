// Every example of the transformation-language guides runs: each "```dsl" block of each
// language's dsl.md is executed on the orders dataset the guide describes, with the column names
// of its language.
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

// The orders dataset as each guide describes it: its columns, and its statuses, in the guide's
// language.
Frame orders(const std::string& lang) {
  const bool tr = lang == "tr";
  return Frame::from_columns({
      {tr ? "şehir" : "city", Column::strings({"Ankara", "İstanbul", "İzmir", "Bursa"})},
      {tr ? "bölge" : "region", Column::strings({"İç Anadolu", "Marmara", "Ege", "Marmara"})},
      {tr ? "tutar" : "amount", Column::float64({120.5, 80, 200, 45.25})},
      {tr ? "adet" : "qty", Column::int64({3, 1, 5, 2})},
      {tr ? "sipariş_tarihi" : "order_date",
       Column::datetime({day(2024, 1, 15), day(2024, 2, 3), day(2024, 2, 20), day(2024, 3, 8)})},
      {tr ? "durum" : "status",
       Column::strings(tr ? std::vector<std::string>{"ödendi", "n/a", "ödendi", "açık"}
                          : std::vector<std::string>{"paid", "n/a", "paid", "open"})},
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
  for (const char* lang : {"en", "tr"}) {
    const Frame df = orders(lang);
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
