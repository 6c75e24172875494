// The resilience suite runner, its report and its command line.
#include "admin/healthcheck/resilience/suite.h"
#include "data/subjects/fixture_dataset.h"

#include "admin/healthcheck/resilience/cases.h"
#include "admin/healthcheck/runtime/runtime.h"
#include "admin/healthcheck/suite_output.h"
#include "admin/healthcheck/report_helpers.h"
#include "platform/cli/options.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <chrono>
#include <stdexcept>

namespace vx::admin {

using vx::json::Json;

namespace {

// Progress, summary and report-path records all go through here, so each takes a single line of
// standard output; the job runner parses that output line by line and could not read a record
// spread over several.
std::string one_line(const Json& value) { return suite_json_line(value); }

// Text is returned without quotes and null as None; other values go through vx::py::str, so the
// number 6 becomes 6.
std::string plain(const Json& value) {
  if (value.is_null()) return "None";
  if (value.is_string()) return value.get<std::string>();
  return vx::py::str(value);
}

// The fallback stands in only for a missing key. A key that is present with null returns null,
// which is why callers test the result with truthy before using it.
Json member_or(const Json& record, const char* key, Json fallback) {
  auto it = record.find(key);
  return it == record.end() ? fallback : *it;
}

}  // namespace

const std::vector<ResilienceEntry>& RESILIENCE_TESTS() {
  // Row order is both the order of running and the order of the report. The method names are plain
  // strings checked against the class only at run time, so renaming a test method without changing
  // its row makes _build_resilience_suite throw.
  static const std::vector<ResilienceEntry> tests = {
      {&health_check_fixture_test_class(), "test_fixture_target_resolves_and_loads"},
      {&health_check_fixture_test_class(), "test_fixture_contract_domains_are_stable"},
      {&health_check_resilience_test_class(), "test_preview_chart_empty_result_returns_explicit_message"},
      {&health_check_resilience_test_class(), "test_preview_chart_invalid_spec_returns_explicit_message"},
      {&health_check_resilience_test_class(), "test_chat_stream_falls_back_to_intent_when_spec_is_malformed"},
      {&health_check_resilience_test_class(), "test_chat_stream_returns_504_on_provider_timeout"},
  };
  return tests;
}

// Derived from the table, so adding a row changes the count without a second edit.
int get_resilience_test_count() { return static_cast<int>(RESILIENCE_TESTS().size()); }

std::string _build_test_name(const unit::TestCaseClass* cls, const std::string& method_name) {
  const std::string module = cls && !cls->module_path.empty() ? cls->module_path : "app.test_suite.resilience_cases";
  const std::string name = cls && !cls->name.empty() ? cls->name : "UnknownTestCase";
  return module + "." + name + "." + method_name;
}

unit::TestSuite _build_resilience_suite(const unit::TestCaseClass* cls, const std::string& method_name) {
  // The null check must come first, because cls is dereferenced both by has and for the name in
  // the message.
  if (!cls || !cls->has(method_name)) {
    const std::string name = cls && !cls->name.empty() ? cls->name : "UnknownTestCase";
    throw std::invalid_argument("Test method not found: " + name + "." + method_name);
  }
  // One test per suite gives each case its own TestResult, so status, issues and elapsed time
  // belong to that case alone.
  return {unit::Test{cls, method_name}};
}

// Works on the finished records, not on framework results, so it reads the same id that
// resilience_test_result cut from the test name. Input that is not an array gives an empty object,
// which the report shows as none.
Json resilience_failure_categories(const Json& results) {
  Json categories = Json::object();
  if (!results.is_array()) return categories;
  for (const Json& entry : results) {
    if (!entry.is_object()) continue;
    const Json status_value = member_or(entry, "status", "");
    // A missing or empty status counts as passed, so such an entry adds nothing to the categories.
    const std::string status = vx::py::truthy(status_value) ? plain(status_value) : "passed";
    if (status == "passed" || status == "skipped") continue;
    // An empty id is treated like a missing one, and test_name is tried next. With neither, the
    // key is empty, no word matches and the entry falls under other.
    Json key_value = member_or(entry, "id", "");
    if (!vx::py::truthy(key_value)) key_value = member_or(entry, "test_name", "");
    const std::string key = vx::py::truthy(key_value) ? vx::py::lower(vx::py::strip(plain(key_value))) : "";
    const auto has = [&](const char* word) { return key.find(word) != std::string::npos; };
    // The first matching word wins, so the order matters. The id
    // test_chat_stream_returns_504_on_provider_timeout contains both timeout and chat_stream, and
    // counts as provider_timeout because that word is tried earlier;
    // test_chat_stream_falls_back_to_intent_when_spec_is_malformed reaches the chat_stream branch.
    const char* category = has("fixture")                          ? "fixture"
                           : has("preview")                        ? "preview"
                           : has("timeout")                        ? "provider_timeout"
                           : has("chat_stream") || has("intent")   ? "chat_stream"
                                                                   : "other";
    categories[category] = categories.value(category, 0) + 1;
  }
  return categories;
}

// The id is the part after the last dot: a.b.C.test_x gives test_x. A name without a dot is kept
// whole, since npos + 1 wraps to 0. The job runner counts a finished unit by this top-level id, so
// the key must stay.
Json resilience_test_result(const std::string& test_name, const unit::TestResult& result, std::int64_t elapsed_ms) {
  auto [status, issues] = unit::status_of(result);
  return Json{{"id", test_name.substr(test_name.rfind('.') + 1)},
              {"test_name", test_name},
              {"status", status},
              {"elapsed_ms", elapsed_ms},
              {"issues", issues}};
}

// Runs the entries in order and collects records, then builds the summary from them. The two ids
// are only copied into the summary; they do not choose what the tests work on. An entry naming an
// unknown method throws out of the loop, so no summary is printed and no result is returned.
Json run_resilience_suite(const Json& subject_id, const Json& etl_id, bool strict, const std::vector<ResilienceEntry>& tests) {
  Json results = Json::array();
  std::vector<std::string> failures;
  for (const auto& [cls, method] : tests) {
    const std::string test_name = _build_test_name(cls, method);
    const unit::TestSuite suite = _build_resilience_suite(cls, method);
    unit::TestResult result;
    // A steady clock keeps the duration right when the system time is changed during a test. The
    // name and the suite are built before it starts, so their cost is not measured.
    const auto started = std::chrono::steady_clock::now();
    unit::run(suite, result);
    const Json record = resilience_test_result(test_name, result, unit::whole_ms(started, std::chrono::steady_clock::now()));
    const std::string status = record["status"].get<std::string>();
    // Anything other than passed or skipped is a failure, so an errored test counts too. The
    // failure text takes the first issue, or the status itself when there are no issues.
    if (status != "passed" && status != "skipped") {
      const Json& issues = record["issues"];
      failures.push_back(record["id"].get<std::string>() + ": " +
                         (issues.empty() ? status : issues.front().get<std::string>()));
    }
    results.push_back(record);
    // Printed inside the loop so that a parent process reading the output can show progress after
    // each test.
    vx::log::print(one_line(record));
  }
  Json summary{{"subject_id", subject_id},
               {"etl_id", etl_id},
               {"total_cases", results.size()},
               {"failed_checks", failures.size()},
               {"failures", failures},
               {"failure_categories", resilience_failure_categories(results)}};
  const Json timing = build_timing_summary(results);
  // Timing keys are merged into the summary at the top level, where a key of the same name would
  // replace the one set above.
  for (auto it = timing.begin(); it != timing.end(); ++it) summary[it.key()] = it.value();
  vx::log::print(one_line(Json{{"summary", summary}}));
  // Failures alone do not change the exit code: two failed tests give 0 without strict and 1 with
  // it. Callers that run without strict must read failed_checks instead.
  return Json{{"exit_code", strict && !failures.empty() ? 1 : 0}, {"results", results}, {"summary", summary}};
}

// Keys read with at are required and throw when missing; those read through member_or are optional
// and fall back to 0, none or a left-out line. The text depends on the current time through its
// Generated at line.
std::string resilience_report_text(const Json& payload) {
  const Json& results = payload.at("results");
  const Json& summary = payload.at("summary");
  std::vector<std::string> lines = {
      "# Chart Wizard Resilience Health Report",
      "",
      "- Generated at: `" + suite_local_time("%Y-%m-%dT%H:%M:%S") + "`",
      "- Subject ID: `" + plain(summary.at("subject_id")) + "`",
      "- ETL ID: `" + plain(summary.at("etl_id")) + "`",
      "- Total cases: `" + plain(summary.at("total_cases")) + "`",
      "- Failed checks: `" + plain(summary.at("failed_checks")) + "`",
      "- Total duration: `" + plain(member_or(summary, "total_elapsed_ms", 0)) + "ms`",
      "- Avg case duration: `" + plain(member_or(summary, "avg_elapsed_ms", 0)) + "ms`",
      "",
  };
  const Json slowest = member_or(summary, "slowest_unit", nullptr);
  const Json categories = member_or(summary, "failure_categories", nullptr);
  if (vx::py::truthy(slowest))
    lines.push_back("- Slowest case: `" + plain(member_or(slowest, "id", nullptr)) + "` in `" +
                    plain(member_or(slowest, "elapsed_ms", 0)) + "ms`");
  lines.push_back("- Failure categories: `" + (vx::py::truthy(categories) ? one_line(categories) : std::string("none")) + "`");
  lines.push_back("");
  const Json failures = member_or(summary, "failures", nullptr);
  if (vx::py::truthy(failures)) {
    lines.push_back("## Failures");
    lines.push_back("");
    for (const Json& failure : failures) lines.push_back("- " + plain(failure));
    lines.push_back("");
  }
  lines.push_back("## Results");
  lines.push_back("");
  for (const Json& result : results) {
    const Json issues = member_or(result, "issues", nullptr);
    lines.push_back("### " + plain(result.at("id")));
    lines.push_back("");
    lines.push_back("- Test: `" + plain(result.at("test_name")) + "`");
    lines.push_back("- Status: `" + plain(result.at("status")) + "`");
    lines.push_back("- Elapsed: `" + plain(result.at("elapsed_ms")) + "ms`");
    // Just the first issue is shown; the full list stays in the record printed during the run.
    lines.push_back("- Issues: `" + (vx::py::truthy(issues) ? plain(issues.front()) : std::string("none")) + "`");
    lines.push_back("");
  }
  return join_report_lines(lines);
}

void write_resilience_report(const std::filesystem::path& report_path, const Json& payload) {
  write_suite_report(report_path, resilience_report_text(payload));
}

int resilience_main(const std::vector<std::string>& argv) {
  cli::OptionParser parser(argv.empty() ? "resilience" : argv[0], "Resilience-oriented health checks for Chart Wizard.");
  // Every value as given: the subject id reaches the suite as its text.
  parser.add({.name = "subject-id", .kind = cli::OptionKind::Text, .required = true, .help = "Test subject id"})
      .add({.name = "etl-id", .kind = cli::OptionKind::Text, .required = true, .help = "Test ETL id"})
      .add({.name = "lang", .kind = cli::OptionKind::Text, .default_value = "tr", .help = "Unused compatibility argument"})
      .add({.name = "strict", .kind = cli::OptionKind::Flag, .help = "Return non-zero on any failing check"})
      .add({.name = "report-path", .kind = cli::OptionKind::Text, .default_value = "", .help = "Markdown report file path"});
  cli::Values v;
  // A returned status means parsing has already settled the outcome, so the command ends with it
  // before any store is opened or any test runs.
  if (auto status = parse_suite_options(parser, argv, v)) return *status;
  // The guard must be taken before the tests touch the store and must live until the function
  // returns, because its destructor deletes the private folder.
  const PrivateSuiteStore store = use_private_store_when_held();
  Json subject_id(*v.text("subject-id")), etl_id(*v.text("etl-id"));
  // Both ids are replaced together, so the summary and the report name the dataset that was really
  // checked.
  if (fixture_instead(store, *v.text("etl-id"))) {
    subject_id = std::to_string(HEALTH_CHECK_FIXTURE_SUBJECT_ID);
    etl_id = std::string(HEALTH_CHECK_FIXTURE_ETL_ID);
  }
  const Json result = run_resilience_suite(subject_id, etl_id, v.flag("strict"));
  // The file name prefix must stay equal to the resilience entry of REPORT_PREFIX_MAP, or the
  // catalogue will not list the report.
  const std::filesystem::path report_path =
      suite_report_path(v.text("report-path").value_or(""), suite_runtime().ROOT_DIR, "chart_wizard_resilience_test_");
  write_resilience_report(report_path, result);
  // This line has neither an id nor a summary key, so the job runner keeps it in the output tail
  // without counting it as a unit.
  vx::log::print(one_line(Json{{"report_path", report_path.string()}}));
  return result["exit_code"].get<int>();
}

}  // namespace vx::admin
