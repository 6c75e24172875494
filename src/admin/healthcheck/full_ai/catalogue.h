// The full AI suite "full_ai": the catalogue of 26 chart requests (four with a second turn)
// in Turkish or English with what each answer's metric specification must show; the chat
// exchange with the chart assistant; the evaluation of an answer into issue texts and their
// failure categories; the run, its report "# Chart Wizard Full Test Report" and the command line.
//
// FullTestCase: {"id", "message", "expected_family", "expect_filters"[, "expect_single_series",
// "expect_day_grain"][, "expected_time_grain", "expected_measure_count"][, "follow_up":
// {"message", "expected_family", "expected_edit_mode", "expect_filters"}]}.
// FullTestChatReply: {"status_code", "elapsed_ms", "body", "metric_spec", "family_from_body",
// "ai_call_count", "ai_fix_called"}.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/web/test_client.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::admin {

// {"tr": {key: prompt}, "en": {key: prompt}}, the same 30 keys in the same order.
const vx::json::Json& FULL_CASE_MESSAGES();

// "en" when the language's text, lower-cased and not trimmed, begins with "en"; else "tr".
std::string full_test_language(const vx::json::Json& lang);
std::string full_test_msg(const vx::json::Json& lang, const std::string& key);

// A fresh list of the 26 FullTestCase records.
vx::json::Json build_cases(const vx::json::Json& lang);
// The prompt of "multi_measure_actiontype00_monthly" for the dataset's columns.
std::string resolve_multi_measure_message(const vx::json::Json& lang, const vx::frame::Frame* dataframe);
int get_full_test_count(const vx::json::Json& lang = "tr");

// One POST of the request to /api/chat_stream, the whole streamed body read.
vx::json::Json post_chat(web::TestClient& client, const std::string& message, const vx::json::Json& subject_id,
                         const vx::json::Json& etl_id, const vx::json::Json& current_metric_spec = nullptr);
std::string extract_chart_family_from_body(const std::string& body);
bool contains_filter(const vx::json::Json& spec);

struct FullTestExpectations {
  std::string expected_family;
  bool expect_filters = false;
  std::optional<std::string> expected_edit_mode;
  bool expect_single_series = false;
  bool expect_day_grain = false;
  std::optional<std::string> expected_time_grain;
  std::optional<std::int64_t> expected_measure_count;
};
std::vector<std::string> evaluate_result(const vx::json::Json& result, const FullTestExpectations& expected);
// Failure lines by category ("transport", "chart_family", "filters", "edit_mode",
// "time_grain", "measure_shape", "series_shape", "follow_up", "other"), in first-met order.
vx::json::Json full_test_failure_categories(const vx::json::Json& failures);

struct FullTestRunArgs {
  std::int64_t subject_id = 0;
  std::string etl_id;
  std::int64_t user_id = 1;
  std::string role = "admin";
  std::string lang = "tr";
  std::string case_filter;
  bool strict = false;
};
// FullTestRunResult {"exit_code", "results", "summary"}; prints one line per case and the summary.
vx::json::Json run_full_suite(const FullTestRunArgs& args);

std::string full_test_report_text(const vx::json::Json& payload);
void write_full_test_report(const std::filesystem::path& report_path, const vx::json::Json& payload);

// --subject-id (integer), --etl-id, --user-id, --role, --lang, --cases, --strict, --report-path.
int full_ai_main(const std::vector<std::string>& argv);

}  // namespace vx::admin
