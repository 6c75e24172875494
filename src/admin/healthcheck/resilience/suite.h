// The resilience suite "resilience": the six tests of RESILIENCE_TESTS run one at a time, each
// as a suite of its own, every result printed as one progress line as soon as it is known, then
// the summary line (failure categories and timing); the Markdown report
// "# Chart Wizard Resilience Health Report" and the command line.
//
// ResilienceTestResult: {"id", "test_name", "status", "elapsed_ms", "issues"}.
// ResilienceSummary: {"subject_id", "etl_id", "total_cases", "failed_checks", "failures",
// "failure_categories", "total_elapsed_ms", "avg_elapsed_ms", "measured_units", "slowest_unit"}.
// ResilienceRunResult: {"exit_code", "results", "summary"}.
#pragma once

#include "admin/healthcheck/unit_test.h"
#include "platform/json/json.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vx::admin {

using ResilienceEntry = std::pair<const unit::TestCaseClass*, std::string>;
const std::vector<ResilienceEntry>& RESILIENCE_TESTS();
int get_resilience_test_count();

// "<module path>.<class>.<method>"; "app.test_suite.resilience_cases" and "UnknownTestCase"
// stand in for an empty module path or class name.
std::string _build_test_name(const unit::TestCaseClass* test_case_class, const std::string& method_name);
// A suite of the one test; std::invalid_argument "Test method not found: <class>.<method>" when
// the class has no such method.
unit::TestSuite _build_resilience_suite(const unit::TestCaseClass* test_case_class, const std::string& method_name);

// Failed (and errored) results by category, in the order first met: "fixture", "preview",
// "provider_timeout", "chat_stream" (also for "intent") or "other", by the result's id (else
// its test_name), trimmed and lower-cased. Passed, skipped and non-object entries do not count.
vx::json::Json resilience_failure_categories(const vx::json::Json& results);

// One test's record from its framework result.
vx::json::Json resilience_test_result(const std::string& test_name, const unit::TestResult& result, std::int64_t elapsed_ms);

vx::json::Json run_resilience_suite(const vx::json::Json& subject_id, const vx::json::Json& etl_id, bool strict = false,
                                    const std::vector<ResilienceEntry>& tests = RESILIENCE_TESTS());

// The report text of a run result, and its writing (folders made, an existing file replaced).
std::string resilience_report_text(const vx::json::Json& payload);
void write_resilience_report(const std::filesystem::path& report_path, const vx::json::Json& payload);

// The command line: --subject-id (integer, required), --etl-id (required), --lang (accepted,
// unused), --strict, --report-path. `argv` is the program name and the arguments.
int resilience_main(const std::vector<std::string>& argv);

}  // namespace vx::admin
