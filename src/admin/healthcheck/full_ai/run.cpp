// The full AI run, its report and its command line.
#include "admin/healthcheck/full_ai/catalogue.h"
#include "data/subjects/fixture_dataset.h"

#include "admin/healthcheck/runtime/runtime.h"
#include "admin/healthcheck/suite_output.h"
#include "admin/healthcheck/report_helpers.h"
#include "ai/gateway/gateway.h"
#include "app/users/current_user.h"
#include "platform/cli/options.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <set>

namespace vx::admin {

using vx::json::Json;

namespace {

std::string one_line(const Json& value) { return suite_json_line(value); }

Json member(const Json& record, const char* key, Json fallback = nullptr) {
  auto it = record.find(key);
  return it == record.end() ? fallback : *it;
}

std::string joined(const std::vector<std::string>& issues) {
  std::string out;
  for (std::size_t i = 0; i < issues.size(); ++i) out += (i ? "; " : "") + issues[i];
  return out;
}

Json pass_result(const Json& reply, const std::vector<std::string>& issues, const std::optional<std::string>& request) {
  Json pass = Json::object();
  if (request) pass["request"] = *request;
  const Json spec = reply["metric_spec"];
  const bool fix_called = reply["ai_fix_called"].get<bool>();
  pass["status_code"] = reply["status_code"];
  pass["elapsed_ms"] = reply["elapsed_ms"];
  pass["ai_call_count"] = reply["ai_call_count"];
  pass["ai_fix_called"] = fix_called;
  pass["ai_fix_resolved"] = fix_called && issues.empty();
  for (const char* key : {"chart_family", "edit_mode", "breakout_dimension", "time_grain", "base_filters", "measures"})
    pass[key] = spec.is_object() ? member(spec, key) : Json(nullptr);
  pass["issues"] = issues;
  return pass;
}

FullTestExpectations expectations_of(const Json& c, bool follow_up) {
  FullTestExpectations e;
  e.expected_family = c.at("expected_family").get<std::string>();
  e.expect_filters = c.at("expect_filters").get<bool>();
  if (follow_up) {
    e.expected_edit_mode = c.at("expected_edit_mode").get<std::string>();
  } else {
    e.expect_single_series = c.value("expect_single_series", false);
    e.expect_day_grain = c.value("expect_day_grain", false);
  }
  if (c.contains("expected_time_grain") && !c["expected_time_grain"].is_null())
    e.expected_time_grain = c["expected_time_grain"].get<std::string>();
  if (c.contains("expected_measure_count") && !c["expected_measure_count"].is_null())
    e.expected_measure_count = c["expected_measure_count"].get<std::int64_t>();
  return e;
}

// Plain form: text unchanged, null "None", booleans "True"/"False", numbers in decimal.
std::string plain(const Json& value) {
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_string()) return value.get<std::string>();
  return vx::py::str(value);
}

std::string issues_form(const Json& issues) {
  if (!issues.is_array() || issues.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < issues.size(); ++i) out += (i ? "; " : "") + plain(issues[i]);
  return out;
}

void pass_lines(std::vector<std::string>& lines, const Json& pass, const std::string& label) {
  if (label == "Follow-up") lines.push_back("- Follow-up request: `" + plain(pass.at("request")) + "`");
  lines.push_back("- " + label + " status: `" + plain(pass.at("status_code")) + "` in `" + plain(pass.at("elapsed_ms")) + "ms`");
  lines.push_back("- " + label + " AI calls: `" + plain(member(pass, "ai_call_count")) + "`");
  lines.push_back("- " + label + " AI fix called: `" + plain(member(pass, "ai_fix_called")) + "`");
  lines.push_back("- " + label + " AI fix resolved: `" + plain(member(pass, "ai_fix_resolved")) + "`");
  lines.push_back("- " + label + " family: `" + plain(member(pass, "chart_family")) + "`");
  lines.push_back("- " + label + " edit mode: `" + plain(member(pass, "edit_mode")) + "`");
  lines.push_back("- " + label + " breakout_dimension: `" + plain(member(pass, "breakout_dimension")) + "`");
  lines.push_back("- " + label + " time_grain: `" + plain(member(pass, "time_grain")) + "`");
  lines.push_back("- " + label + " base_filters: `" + one_line(member(pass, "base_filters")) + "`");
  lines.push_back("- " + label + " measures: `" + one_line(member(pass, "measures")) + "`");
  lines.push_back("- " + label + " issues: `" + issues_form(pass.at("issues")) + "`");
}

}  // namespace

Json run_full_suite(const FullTestRunArgs& args) {
  web::TestClient client(*suite_runtime().APP_MAIN);
  client.session_transaction([&](web::Session& session) {
    users::set_session_user(session, args.user_id, args.role);
    users::set_session_language(session, args.lang);
  });
  Json cases = build_cases(args.lang);
  std::optional<frame::Frame> df;
  try {
    const auto& reader = ai::gateway_slots().get_subject_data;
    if (reader) df = reader(Json(args.subject_id), args.etl_id);
  } catch (const std::exception&) {
    df.reset();
  }
  for (Json& c : cases)
    if (c["id"] == "multi_measure_actiontype00_monthly")
      c["message"] = resolve_multi_measure_message(args.lang, df ? &*df : nullptr);
  if (!args.case_filter.empty()) {
    std::set<std::string> wanted;
    for (const auto& piece : vx::py::split(args.case_filter, ","))
      if (auto id = vx::py::strip(piece); !id.empty()) wanted.insert(id);
    Json kept = Json::array();
    for (const Json& c : cases)
      if (wanted.count(c["id"].get<std::string>())) kept.push_back(c);
    cases = std::move(kept);
  }
  Json results = Json::array(), units = Json::array();
  std::vector<std::string> failures;
  for (const Json& c : cases) {
    const std::string id = c.at("id").get<std::string>();
    const std::string message = c.at("message").get<std::string>();
    const Json first = post_chat(client, message, args.subject_id, args.etl_id);
    units.push_back(Json{{"id", id + ":first_pass"}, {"elapsed_ms", first["elapsed_ms"]}});
    const auto issues = evaluate_result(first, expectations_of(c, false));
    Json result{{"id", id}, {"request", message}, {"first_pass", pass_result(first, issues, std::nullopt)}};
    if (!issues.empty()) failures.push_back(id + ": " + joined(issues));
    const Json follow = member(c, "follow_up");
    if (vx::py::truthy(follow) && first["metric_spec"].is_object()) {
      const std::string follow_message = follow.at("message").get<std::string>();
      const Json second = post_chat(client, follow_message, args.subject_id, args.etl_id, first["metric_spec"]);
      units.push_back(Json{{"id", id + ":follow_up"}, {"elapsed_ms", second["elapsed_ms"]}});
      const auto follow_issues = evaluate_result(second, expectations_of(follow, true));
      result["follow_up"] = pass_result(second, follow_issues, follow_message);
      if (!follow_issues.empty()) failures.push_back(id + " follow_up: " + joined(follow_issues));
    }
    results.push_back(result);
    vx::log::print(one_line(result));
  }
  Json summary{{"subject_id", args.subject_id},
               {"etl_id", args.etl_id},
               {"lang", args.lang},
               {"total_cases", results.size()},
               {"failed_checks", failures.size()},
               {"failures", failures},
               {"failure_categories", full_test_failure_categories(Json(failures))}};
  const Json timing = build_timing_summary(units);
  for (auto it = timing.begin(); it != timing.end(); ++it) summary[it.key()] = it.value();
  vx::log::print(one_line(Json{{"summary", summary}}));
  return Json{{"exit_code", args.strict && !failures.empty() ? 1 : 0}, {"results", results}, {"summary", summary}};
}

std::string full_test_report_text(const Json& payload) {
  const Json& summary = payload.at("summary");
  const Json& results = payload.at("results");
  std::vector<std::string> lines = {
      "# Chart Wizard Full Test Report",
      "",
      "- Generated at: `" + suite_local_time("%Y-%m-%dT%H:%M:%S") + "`",
      "- Subject ID: `" + plain(summary.at("subject_id")) + "`",
      "- ETL ID: `" + plain(summary.at("etl_id")) + "`",
      "- Lang: `" + plain(member(summary, "lang", "tr")) + "`",
      "- Total cases: `" + plain(summary.at("total_cases")) + "`",
      "- Failed checks: `" + plain(summary.at("failed_checks")) + "`",
      "- Total duration: `" + plain(member(summary, "total_elapsed_ms", 0)) + "ms`",
      "- Avg unit duration: `" + plain(member(summary, "avg_elapsed_ms", 0)) + "ms`",
      "",
  };
  const Json slowest = member(summary, "slowest_unit");
  if (vx::py::truthy(slowest))
    lines.push_back("- Slowest unit: `" + plain(member(slowest, "id")) + "` in `" + plain(member(slowest, "elapsed_ms", 0)) + "ms`");
  const Json categories = member(summary, "failure_categories");
  lines.push_back("- Failure categories: `" + (vx::py::truthy(categories) ? one_line(categories) : std::string("none")) + "`");
  lines.push_back("");
  const Json failures = summary.at("failures");
  if (vx::py::truthy(failures)) {
    lines.insert(lines.end(), {"## Failures", ""});
    for (const Json& f : failures) lines.push_back("- " + plain(f));
    lines.push_back("");
  }
  lines.insert(lines.end(), {"## Results", ""});
  for (const Json& r : results) {
    lines.push_back("### " + plain(r.at("id")));
    lines.push_back("");
    lines.push_back("- Request: `" + plain(r.at("request")) + "`");
    pass_lines(lines, r.at("first_pass"), "First pass");
    const Json follow = member(r, "follow_up");
    if (vx::py::truthy(follow)) pass_lines(lines, follow, "Follow-up");
    lines.push_back("");
  }
  return join_report_lines(lines);
}

void write_full_test_report(const std::filesystem::path& report_path, const Json& payload) {
  write_suite_report(report_path, full_test_report_text(payload));
}

int full_ai_main(const std::vector<std::string>& argv) {
  cli::OptionParser parser(argv.empty() ? "full_ai" : argv[0], "Release-oncesi tam chart wizard AI regresyon testi.");
  parser.add({.name = "subject-id", .kind = cli::OptionKind::Integer, .required = true, .help = "Test subject id"})
      .add({.name = "etl-id", .kind = cli::OptionKind::Text, .required = true, .help = "Test ETL id"})
      .add({.name = "user-id", .kind = cli::OptionKind::Integer, .default_value = "1", .help = "Session user id"})
      .add({.name = "role", .kind = cli::OptionKind::Text, .default_value = "admin", .help = "Session role"})
      .add({.name = "lang", .kind = cli::OptionKind::Text, .default_value = "tr", .help = "Prompt language"})
      .add({.name = "cases", .kind = cli::OptionKind::Text, .default_value = "", .help = "Virgulle ayrilmis case id listesi"})
      .add({.name = "strict", .kind = cli::OptionKind::Flag, .help = "Herhangi bir hata varsa non-zero don"})
      .add({.name = "report-path", .kind = cli::OptionKind::Text, .default_value = "", .help = "Markdown rapor dosya yolu"});
  cli::Values v;
  if (auto status = parse_suite_options(parser, argv, v)) return *status;
  FullTestRunArgs args;
  args.subject_id = *v.integer("subject-id");
  args.etl_id = *v.text("etl-id");
  args.user_id = *v.integer("user-id");
  args.role = *v.text("role");
  args.lang = *v.text("lang");
  args.case_filter = v.text("cases").value_or("");
  args.strict = v.flag("strict");
  const PrivateSuiteStore store = use_private_store_when_held();
  if (fixture_instead(store, args.etl_id)) {
    args.subject_id = HEALTH_CHECK_FIXTURE_SUBJECT_ID;
    args.etl_id = std::string(HEALTH_CHECK_FIXTURE_ETL_ID);
  }
  const Json result = run_full_suite(args);
  const std::filesystem::path report_path =
      suite_report_path(v.text("report-path").value_or(""), suite_runtime().ROOT_DIR, "chart_wizard_full_test_");
  write_full_test_report(report_path, result);
  vx::log::print(one_line(Json{{"report_path", report_path.string()}}));
  return result["exit_code"].get<int>();
}

}  // namespace vx::admin
