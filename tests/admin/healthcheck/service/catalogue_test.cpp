/*
 * Checks the catalogue of health-check reports against real files in a temporary folder. Each file
 * gets a set modification time, because that time, not the name, decides the order of the list and
 * which report is the latest. The first test covers filtering, sizes, order and the limit of the
 * list. The second covers how a summary is picked by type, what is passed over, and how far back
 * the search goes.
 */
#include "admin/healthcheck/service/catalogue.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <fstream>

using vx::admin::get_latest_report_summary;
using vx::admin::list_reports;
using vx::json::Json;
namespace fs = std::filesystem;

namespace {

// Writes the file and sets its modification time to `when` seconds after a fixed moment.
void put(const fs::path& dir, const std::string& name, const std::string& text, int when) {
  // The stream is a temporary, so the file is written and closed at the end of this statement.
  // Were it still open at utimes, the later flush would replace the set time with the current one.
  std::ofstream(dir / name, std::ios::binary) << text;
  const timeval times[2] = {{1700000000 + when, 0}, {1700000000 + when, 0}};
  ::utimes((dir / name).c_str(), times);
}

// Keeps the order of the list, so a comparison checks sorting as well as content.
std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e["filename"]);
  return out;
}

std::string report(int cases, int failed) {
  // The last digit of the case count becomes the seconds, which keeps the time well formed: 27
  // cases give 00:00:07.
  return "# R\n\n- Generated at: `2026-01-01T00:00:0" + std::to_string(cases % 10) + "`\n- Total cases: `" +
         std::to_string(cases) + "`\n- Failed checks: `" + std::to_string(failed) + "`\n";
}

}  // namespace

TEST(ReportCatalogue, ListsReportsNewestFirstWithSizesAndTypes) {
  vx::test_support::TempDir dir;
  // A folder that does not exist gives the same empty array as an empty one, not an error.
  EXPECT_EQ(list_reports(dir.path / "missing"), Json::array());
  EXPECT_EQ(list_reports(dir.path), Json::array());
  // Sizes are in units of 1024 bytes, rounded to one decimal. 51 bytes are 0.0498 and show as 0.0,
  // 52 are 0.0508 and show as 0.1, and 1536 are exactly 1.5.
  put(dir.path, "chart_wizard_full_test_1.md", std::string(51, 'x'), 1);
  put(dir.path, "chart_wizard_browser_smoke_test_1.md", std::string(52, 'x'), 3);
  put(dir.path, "chart_wizard_resilience_test_1.md", std::string(1536, 'x'), 2);
  // This file and the next two carry the newest time, 9, so they would head the list if the filter
  // let them in. They fail on the upper-case extension, the prefix and the extra ending.
  put(dir.path, "chart_wizard_full_test_2.MD", "x", 9);
  put(dir.path, "other_report.md", "x", 9);
  put(dir.path, "chart_wizard_full_test_3.md.txt", "x", 9);
  const Json list = list_reports(dir.path);
  EXPECT_EQ(names(list), (std::vector<std::string>{"chart_wizard_browser_smoke_test_1.md", "chart_wizard_resilience_test_1.md",
                                                   "chart_wizard_full_test_1.md"}));
  EXPECT_EQ(list[0]["size_kb"], 0.1);
  EXPECT_EQ(list[1]["size_kb"], 1.5);
  EXPECT_EQ(list[2]["size_kb"], 0.0);
  EXPECT_EQ(list[1]["report_type"], "resilience");
  EXPECT_EQ(list[0]["modified_at"].get<std::string>().size(), 19u);
  std::vector<std::string> keys;
  // Items come in insertion order, so this pins the order of the keys in the output too.
  for (const auto& [k, v] : list[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "size_kb", "modified_at", "report_type"}));

  // With the three earlier reports there are now 15, and the default limit keeps 10. Times run
  // from 100 to 111, so n11 comes first and n2, at 102, is the tenth.
  for (int i = 0; i < 12; ++i) put(dir.path, "chart_wizard_full_test_n" + std::to_string(i) + ".md", "x", 100 + i);
  const Json ten = list_reports(dir.path);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten[0]["filename"], "chart_wizard_full_test_n11.md");
  EXPECT_EQ(ten[9]["filename"], "chart_wizard_full_test_n2.md");
  EXPECT_EQ(list_reports(dir.path, 2).size(), 2u);
}

TEST(ReportCatalogue, LatestSummaryOfAType) {
  vx::test_support::TempDir dir;
  EXPECT_EQ(get_latest_report_summary(dir.path, "full_ai"), std::nullopt);
  put(dir.path, "chart_wizard_full_test_a.md", report(26, 0), 1);
  put(dir.path, "chart_wizard_full_test_b.md", report(27, 2), 2);
  put(dir.path, "chart_wizard_resilience_test_a.md", report(6, 1), 3);
  // The type is matched after trimming and lower-casing, so both spellings find the report with 27
  // cases, which is newer than the one with 26.
  for (const std::optional<std::string>& type : {std::optional<std::string>(" Full_AI "), std::optional<std::string>("full_ai")}) {
    const auto s = get_latest_report_summary(dir.path, type);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["filename"], "chart_wizard_full_test_b.md");
    EXPECT_EQ((*s)["report_type"], "full_ai");
    EXPECT_EQ((*s)["total_cases"], 27);
    EXPECT_EQ((*s)["failed_checks"], 2);
    EXPECT_TRUE(s->contains("modified_at") && s->contains("size_kb"));
  }
  // No type, a blank one and an unknown one all give no summary; none of them means "the latest of
  // any type".
  for (const std::optional<std::string>& type : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>("  "), std::optional<std::string>("unit")})
    EXPECT_EQ(get_latest_report_summary(dir.path, type), std::nullopt);

  // The newest is unreadable (a folder named like a report): the older one is summarised.
  fs::create_directory(dir.path / "chart_wizard_full_test_c.md");
  // Offset 9 makes the folder newer than the three reports, whose offsets are 1 to 3. It must be
  // set after the folder is created, which stamps it with the current time.
  const timeval times[2] = {{1700000009, 0}, {1700000009, 0}};
  ::utimes((dir.path / "chart_wizard_full_test_c.md").c_str(), times);
  // The list still shows the folder; only the summary, which needs the content, moves on to the
  // next candidate.
  EXPECT_EQ(list_reports(dir.path)[0]["filename"], "chart_wizard_full_test_c.md");
  EXPECT_EQ((*get_latest_report_summary(dir.path, "full_ai"))["filename"], "chart_wizard_full_test_b.md");
  // A newer one that is not UTF-8 is passed over too.
  put(dir.path, "chart_wizard_full_test_d.md", "# R\n\xff\xfe\n", 20);
  EXPECT_EQ((*get_latest_report_summary(dir.path, "full_ai"))["filename"], "chart_wizard_full_test_b.md");

  // Only the 50 newest of all types are looked at.
  for (int i = 0; i < 50; ++i) put(dir.path, "chart_wizard_full_test_z" + std::to_string(i) + ".md", report(1, 0), 100 + i);
  // The resilience report at offset 3 is still there, but the 50 files at offsets 100 to 149 fill
  // the whole window, so it is not reached.
  EXPECT_EQ(get_latest_report_summary(dir.path, "resilience"), std::nullopt);
}
