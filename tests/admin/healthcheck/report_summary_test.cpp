#include "admin/healthcheck/report_summary.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using vx::admin::_extract_inline_value;
using vx::admin::_extract_json_payload;
using vx::admin::_parse_report_summary;
using vx::json::Json;

namespace {

std::string write(const vx::test_support::TempDir& dir, const std::string& name, const std::string& text) {
  const auto path = dir.path / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

const char* kSmokeReport =
    "# Chart Wizard Browser Smoke Test Report\n"
    "\n"
    "- Generated at: `2026-03-05T14:07:09`\n"
    "- Subject ID: `-99901`\n"
    "- ETL ID: `health-check-sales-fixture-v1`\n"
    "- Lang: `tr`\n"
    "- Total steps: `15`\n"
    "- Failed checks: `1`\n"
    "- Total duration: `1500ms`\n"
    "- Avg step duration: `100ms`\n"
    "\n"
    "- Slowest step: `wizard_create` in `840ms`\n"
    "- Failure categories: `{\"route\": 1}`\n";

}  // namespace

TEST(ReportSummary, InlineValues) {
  struct Case {
    std::string line, label, value;
  };
  const std::vector<Case> cases = {
      {"- Total cases: `26`", "Total cases", "26"},
      {"- Total cases: 26", "Total cases", "26"},
      {"- Total cases:26", "Total cases", "26"},
      {"  - Total cases: `26`   ", "Total cases", "26"},
      {"- Total cases: ` 26 `", "Total cases", "26"},
      {"- Total cases: `a`b`", "Total cases", "a`b"},
      {"- Total cases: `", "Total cases", ""},
      {"- Total cases:", "Total cases", ""},
      {"- total cases: `26`", "Total cases", ""},
      {"-  Total cases: `26`", "Total cases", ""},
      {"x - Total cases: `26`", "Total cases", ""},
      {"- Total cases : `26`", "Total cases", ""},
      {"- Total cases: `26`", "", ""},
      {"", "Total cases", ""},
      {"- a.b*(c): `v`", "a.b*(c)", "v"},
      {"- axb*(c): `v`", "a.b*(c)", ""},
      {"- Lang: `tür`", "Lang", "tür"},
  };
  for (const auto& c : cases) EXPECT_EQ(_extract_inline_value(c.line, c.label), c.value) << c.line;
}

TEST(ReportSummary, JsonPayloads) {
  struct Case {
    std::string line;
    std::optional<Json> payload;
  };
  const std::vector<Case> cases = {
      {"{\"step\": {\"id\": \"a\"}}", Json{{"step", {{"id", "a"}}}}},
      {"[2026-03-05 14:07:09] [INFO] {\"summary\": {\"failed_checks\": 0}}", Json{{"summary", {{"failed_checks", 0}}}}},
      {"   {\"id\": \"ş\"}   ", Json{{"id", "ş"}}},
      {"{\"id\": 1} trailing", std::nullopt},
      {"text {x} then {\"id\": 1}", std::nullopt},
      {"{", std::nullopt},
      {"", std::nullopt},
      {"no object here", std::nullopt},
      {"[1, 2]", std::nullopt},
      {"{\"a\": [1, {\"b\": null}]}", Json{{"a", {1, {{"b", nullptr}}}}}},
      {"{broken", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = _extract_json_payload(c.line);
    EXPECT_EQ(got.has_value(), c.payload.has_value()) << c.line;
    if (got && c.payload) {
      EXPECT_EQ(*got, *c.payload) << c.line;
    }
  }
}

TEST(ReportSummary, SuitesReportsReadBack) {
  vx::test_support::TempDir dir;
  const auto smoke = _parse_report_summary(write(dir, "s.md", kSmokeReport), "browser_smoke");
  ASSERT_TRUE(smoke);
  EXPECT_EQ(vx::json::dumps(*smoke),
            R"({"report_type": "browser_smoke", "generated_at": "2026-03-05T14:07:09", "subject_id": "-99901", )"
            R"("etl_id": "health-check-sales-fixture-v1", "lang": "tr", "total_cases": 0, "total_steps": 15, )"
            R"("failed_checks": 1, "total_elapsed_ms": 1500, "avg_elapsed_ms": 100, )"
            R"("slowest_unit": {"id": "wizard_create", "elapsed_ms": 840}, "failure_categories_text": "{\"route\": 1}"})");

  const auto full = _parse_report_summary(
      write(dir, "f.md",
            "# T\n\n- Generated at: `x`\n- Total cases: `26`\n- Avg unit duration: `7ms`\n"
            "- Slowest unit: `bar_basic:first_pass` in `5120ms`\n- Failure categories: `none`\n"));
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)["report_type"], "");
  EXPECT_EQ((*full)["total_cases"], 26);
  EXPECT_EQ((*full)["total_steps"], 0);
  EXPECT_EQ((*full)["avg_elapsed_ms"], 7);
  EXPECT_EQ((*full)["slowest_unit"], (Json{{"id", "bar_basic:first_pass"}, {"elapsed_ms", 5120}}));
  EXPECT_EQ((*full)["failure_categories_text"], "none");

  const auto resilience = _parse_report_summary(
      write(dir, "r.md", "# T\n\n- Generated at: `x`\n- Total cases: `6`\n- Avg case duration: `3ms`\n- Slowest case: `test_timeout` in `9ms`\n"),
      " Resilience ");
  ASSERT_TRUE(resilience);
  EXPECT_EQ((*resilience)["report_type"], " Resilience ");
  EXPECT_EQ((*resilience)["lang"], "");
  EXPECT_EQ((*resilience)["avg_elapsed_ms"], 3);
  EXPECT_EQ((*resilience)["slowest_unit"], (Json{{"id", "test_timeout"}, {"elapsed_ms", 9}}));
}

TEST(ReportSummary, HeaderFieldEdges) {
  vx::test_support::TempDir dir;
  struct Case {
    std::string text;
    std::string key;
    Json value;
  };
  const std::string pre = "# T\n\n- Generated at: `g`\n";
  const std::vector<Case> cases = {
      {pre + "- Total duration: `1500ms`", "total_elapsed_ms", 1500},
      {pre + "- Total duration: `1500`", "total_elapsed_ms", 1500},
      {pre + "- Total duration: `1500 ms`", "total_elapsed_ms", 1500},
      {pre + "- Total duration: `12.5ms`", "total_elapsed_ms", 0},
      {pre + "- Total duration: `1500MS`", "total_elapsed_ms", 0},
      {pre + "- Total cases: `1_000`", "total_cases", 1000},
      {pre + "- Total cases: `1__0`", "total_cases", 0},
      {pre + "- Total cases: `+4`", "total_cases", 4},
      {pre + "- Total cases: `99999999999999999999999`", "total_cases", 0},
      {pre + "- Total cases: `4`\n- Total cases: `x`", "total_cases", 4},
      {pre + "- Failed checks: `3`\n- Failed checks: `0`", "failed_checks", 0},
      {pre + "- Slowest step: wizard_create in 840ms", "slowest_unit", Json{{"id", "wizard_create"}, {"elapsed_ms", 840}}},
      {pre + "- Slowest step: `-`", "slowest_unit", Json{{"id", "-"}, {"elapsed_ms", 0}}},
      {"- Generated at: `a`\n\n\n", "generated_at", ""},
      {"one\n- Generated at: `a`", "generated_at", ""},
      {"a\r\nb\r- Generated at: `crlf`\n", "generated_at", "crlf"},
      {"", "total_cases", 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto s = _parse_report_summary(write(dir, "c" + std::to_string(i) + ".md", cases[i].text));
    ASSERT_TRUE(s) << cases[i].text;
    EXPECT_EQ((*s)[cases[i].key], cases[i].value) << cases[i].text;
  }
  std::string long_report = pre;
  for (int i = 0; i < 37; ++i) long_report += "\n";
  long_report += "- Total cases: `9`\n";  // line 41
  EXPECT_EQ((*_parse_report_summary(write(dir, "long.md", long_report)))["total_cases"], 0);
}

TEST(ReportSummary, UnreadablePathsGiveNoneAndBadUtf8Throws) {
  vx::test_support::TempDir dir;
  EXPECT_EQ(_parse_report_summary(""), std::nullopt);
  EXPECT_EQ(_parse_report_summary((dir.path / "missing.md").string()), std::nullopt);
  EXPECT_EQ(_parse_report_summary(dir.path.string()), std::nullopt);
  EXPECT_THROW(_parse_report_summary(write(dir, "bad.md", "# T\n\xff\xfe\n")), std::runtime_error);
}
