// The smoke run's step records and report.
#include "admin/healthcheck/smoke/steps.h"

#include "platform/log/setup.h"
#include "platform/os/files.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <ctime>
#include <stdexcept>

namespace vx::admin {

namespace {

// The report's text of a value: texts as they are, True/False, None, numbers in decimal.
std::string value_text(const Json& v) { return v.is_string() ? v.get<std::string>() : vx::py::str(v); }

std::string header_line(const std::string& label, const std::string& value) { return "- " + label + ": `" + value + "`"; }

// A missing key and a null both read as 0ms, so callers can pass optional timings without
// checking. The number is not rounded or converted: 1250 under the key becomes "1250ms".
std::string ms_text(const Json& object, const std::string& key) {
  const auto it = object.find(key);
  return (it == object.end() || it->is_null() ? std::string("0") : value_text(*it)) + "ms";
}

// The pattern's result must fit in 64 bytes with its terminator, because strftime leaves the
// buffer unspecified when it does not. The two patterns used here need 19 and 15 characters. The
// _r form fills the local tm instead of the C library's shared one.
std::string local_time(const char* pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, pattern, &tm);
  return buf;
}

}  // namespace

std::string progress_json(const Json& value) { return vx::json::dumps(value, {.ensure_ascii = false}); }

void _append_step(Json& steps, std::vector<std::string>& failures, const std::string& step_id, const std::string& category,
                  bool ok, std::optional<int> status_code, std::int64_t elapsed_ms, const std::string& failure_detail,
                  const StepExtras& extras, const SmokeOutput& out) {
  Json record = Json::object();
  record["id"] = step_id;
  record["category"] = category;
  record["status_code"] = status_code ? Json(*status_code) : Json(nullptr);
  record["elapsed_ms"] = elapsed_ms;
  record["ok"] = ok;
  // Extras go in after the fixed fields, so one named like a fixed field, such as "ok", replaces
  // the recorded value. The failure entry below still follows the ok argument.
  for (const auto& [name, value] : extras) {
    if (!value.is_null()) record[name] = value;
  }
  if (!ok) {
    std::string detail = failure_detail;
    // A given detail wins over the status code. Without one, step "save" with status 500 yields
    // "save:500", and with status 0 or no status it yields "save:failed".
    if (detail.empty()) detail = status_code && *status_code != 0 ? std::to_string(*status_code) : "failed";
    failures.push_back(step_id + ":" + detail);
  }
  steps.push_back(record);
  const std::string line = progress_json(Json{{"step", record}});
  // An empty std::function tests false, and calling it would throw, so the default argument ends
  // up at the process's own print.
  if (out) {
    out(line);
  } else {
    vx::log::print(line);
  }
}

Json _build_failure_categories(const Json& steps) {
  Json categories = Json::object();
  if (!steps.is_array()) return categories;
  for (const auto& record : steps) {
    if (!record.is_object()) continue;
    const auto ok = record.find("ok");
    // Just a boolean true counts as passed. A record with "ok" missing, null or the number 1 is
    // counted as a failure.
    if (ok != record.end() && ok->is_boolean() && ok->get<bool>()) continue;
    const auto category = record.find("category");
    // A missing, null or empty category falls back here. Text made of blanks is still truthy, so
    // it needs the second check after the strip. Stripping also makes " ui " and "ui" share one
    // counter.
    std::string name = category != record.end() && vx::py::truthy(*category) ? value_text(*category) : "other";
    name = vx::py::strip(name);
    if (name.empty()) name = "other";
    // The first failure of a category reads the default 0 and stores 1; later ones add to it.
    categories[name] = categories.value(name, 0) + 1;
  }
  return categories;
}

void write_markdown_report(const std::filesystem::path& report_path, const Json& payload) {
  // The whole text is built in memory before the disk is touched, so a required member that at()
  // does not find ends the call with no folder or file made.
  const Json& summary = payload.at("summary");
  const Json& steps = payload.at("steps");
  std::vector<std::string> lines = {"# Chart Wizard Browser Smoke Report", ""};
  lines.push_back(header_line("Generated at", local_time("%Y-%m-%dT%H:%M:%S")));
  lines.push_back(header_line("Subject ID", value_text(summary.at("subject_id"))));
  lines.push_back(header_line("ETL ID", value_text(summary.at("etl_id"))));
  lines.push_back(header_line("Lang", summary.contains("lang") ? value_text(summary["lang"]) : "tr"));
  lines.push_back(header_line("Total steps", value_text(summary.at("total_steps"))));
  lines.push_back(header_line("Failed checks", value_text(summary.at("failed_checks"))));
  lines.push_back(header_line("Total duration", ms_text(summary, "total_elapsed_ms")));
  lines.push_back(header_line("Avg step duration", ms_text(summary, "avg_elapsed_ms")));
  lines.push_back("");
  const auto slowest = summary.find("slowest_unit");
  // The slowest step is optional, and its line is dropped when the value is missing or empty. A
  // truthy value that is not an object still gets a line, with None as the id and 0ms.
  if (slowest != summary.end() && vx::py::truthy(*slowest)) {
    const Json id = slowest->is_object() ? slowest->value("id", Json(nullptr)) : Json(nullptr);
    const std::string ms = slowest->is_object() ? ms_text(*slowest, "elapsed_ms") : "0ms";
    lines.push_back("- Slowest step: `" + value_text(id) + "` in `" + ms + "`");
  }
  const auto categories = summary.find("failure_categories");
  lines.push_back(header_line("Failure categories", categories != summary.end() && categories->is_object() && !categories->empty()
                                                        ? progress_json(*categories)
                                                        : "none"));
  lines.push_back("");
  const Json& failures = summary.at("failures");
  // The section appears just when there are failures, but the member itself is required even for a
  // run that passed.
  if (vx::py::truthy(failures)) {
    lines.push_back("## Failures");
    lines.push_back("");
    for (const auto& failure : failures) lines.push_back("- " + value_text(failure));
    lines.push_back("");
  }
  lines.push_back("## Steps");
  lines.push_back("");
  // This list sets both which extras reach the report and their order. An extra not named here
  // stays in the JSON record alone.
  static const char* const kShown[] = {"family",      "edit_mode",      "chart_id",         "dashboard_id", "favorite_action",
                                       "ai_call_count", "hierarchy_levels", "row_count", "used_fallback"};
  for (const auto& step : steps) {
    lines.push_back("### " + value_text(step.at("id")));
    lines.push_back("");
    lines.push_back(header_line("Status", value_text(step.value("status_code", Json(nullptr)))));
    lines.push_back(header_line("Duration", ms_text(step, "elapsed_ms")));
    lines.push_back(header_line("OK", value_text(step.value("ok", Json(nullptr)))));
    lines.push_back(header_line("Category", value_text(step.value("category", Json(nullptr)))));
    for (const char* name : kShown) {
      // Presence is tested, not truth, so a false used_fallback is still shown as False and a
      // row_count of 0 as 0.
      if (step.contains(name)) lines.push_back(header_line(name, value_text(step[name])));
    }
    lines.push_back("");
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes before each line but the first, so the empty last entry is what ends the file
    // with a line break: "a" and "" give "a\n".
    if (i) text += "\n";
    text += lines[i];
  }
  // A bare file name has an empty parent path, which create_directories cannot make, so the
  // current folder stands in for it.
  std::filesystem::create_directories(report_path.parent_path().empty() ? "." : report_path.parent_path());
  vx::os::atomic_write_file(report_path, text);
}

// The stamp has a resolution of one second, so two calls within the same second return the same
// path, and the later report would replace the earlier one.
std::filesystem::path default_smoke_report_path(const std::filesystem::path& reports_dir) {
  return reports_dir / ("chart_wizard_browser_smoke_test_" + local_time("%Y%m%d_%H%M%S") + ".md");
}

}  // namespace vx::admin
