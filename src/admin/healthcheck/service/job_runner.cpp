// The health-check job runner.
#include "admin/healthcheck/service/job_runner.h"

#include "admin/healthcheck/report_summary.h"
#include "admin/healthcheck/service/catalogue.h"
#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "data/store/write_safety.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/log/logger.h"
#include "platform/os/files.h"
#include "platform/process/child.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <deque>
#include <mutex>

namespace vx::admin {

using vx::json::Json;

namespace {

constexpr std::size_t kTailLines = 20;
// How often a run waiting for its suite's output or exit looks whether the server stops.
constexpr std::chrono::milliseconds kStopLook{100};

// Held in a function, like the map below, so that both exist before their first use even when a
// suite registers its count during static initialisation.
std::mutex& counts_lock() {
  static std::mutex m;
  return m;
}
std::map<std::string, SuiteUnitCount>& unit_counts() {
  static std::map<std::string, SuiteUnitCount> counts;
  return counts;
}

// Returns a copy, so the caller runs the count function after the lock is released. Calling it
// under the lock would block forever if it registered a count itself.
std::optional<SuiteUnitCount> unit_count_of(const std::string& type) {
  std::lock_guard<std::mutex> g(counts_lock());
  auto it = unit_counts().find(type);
  if (it == unit_counts().end()) return std::nullopt;
  return it->second;
}

// Whether a JSON value counts as given: not null, false, zero, or empty.
bool truthy(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return true;
}

// A value's plain text form (a text without quotes, anything else as JSON).
std::string plain(const Json& v) { return v.is_string() ? v.get<std::string>() : vx::json::dumps(v, {.ensure_ascii = false}); }

// Date, underscore and time in local time down to the second. Two runs of the same suite started
// within one second would get the same report name.
std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
  return buf;
}

vx::log::Logger& logger() { return vx::log::root_logger(); }

// Each field brings its own leading space, so the result can follow a tag or a word directly: the
// fields a=1 and b=2 give " a=1 b=2".
std::string format_fields(std::initializer_list<std::pair<const char*, std::string>> fields) {
  std::string out;
  for (const auto& [name, value] : fields) out += std::string(" ") + name + "=" + value;
  return out;
}

}  // namespace

// The prefixes have no trailing underscore; run_health_check_job adds it before the time stamp.
// The numbers are the unit counts used when a suite has registered none of its own.
const std::map<std::string, TestDefinition>& TEST_DEFINITIONS() {
  static const std::map<std::string, TestDefinition> defs = {
      {"full_ai", {"chart_wizard_full_test", 25}},
      {"browser_smoke", {"chart_wizard_browser_smoke_test", 15}},
      {"resilience", {"chart_wizard_resilience_test", 6}},
  };
  return defs;
}

// A second registration for the same type replaces the first.
void register_suite_unit_count(const std::string& test_type, SuiteUnitCount count) {
  std::lock_guard<std::mutex> g(counts_lock());
  unit_counts()[test_type] = std::move(count);
}

// The result is the denominator of the progress display. For full_ai an explicit case list
// decides: "a, ,b" gives 2, since blank pieces are not counted, and "," gives 1 so that the total
// is not zero. Otherwise the registered count is asked with the language, then the table's default
// is used, and an unknown type takes the full_ai default.
std::int64_t _expected_units(const std::string& test_type, const std::string& cases, const std::string& lang) {
  if (test_type == "full_ai" && !cases.empty()) {
    std::int64_t n = 0;
    for (const auto& piece : vx::py::split(cases, ",")) {
      if (!vx::py::strip(piece).empty()) ++n;
    }
    return n == 0 ? 1 : n;
  }
  const auto defs = TEST_DEFINITIONS();
  if (defs.count(test_type)) {
    if (auto count = unit_count_of(test_type)) return (*count)(lang);
    return defs.at(test_type).default_units;
  }
  return defs.at("full_ai").default_units;
}

// Runs one suite in a child process and mirrors its output into the task. It blocks until the
// child has ended, timed out or been stopped. The outcome is reported through the task's status,
// and exceptions raised from the spawn onwards become a failed status instead of reaching the
// caller.
void run_health_check_job(const HealthCheckJob& job, const HealthCheckRunnerSettings& settings) {
  const std::string test_type = vx::py::lower(vx::py::strip(job.test_type.empty() ? std::string("full_ai") : job.test_type));
  const auto& defs = TEST_DEFINITIONS();
  // The report name and label need an entry of the table, so an unlisted type borrows those of
  // full_ai, while test_type itself is what goes to the child and into the task's result.
  const std::string suite = defs.count(test_type) ? test_type : std::string("full_ai");
  const TestDefinition& def = defs.at(suite);
  // The name is fixed before the child starts, because the child is told where to write and the
  // task shows the link from the beginning.
  const std::string report_filename = def.report_prefix + "_" + local_stamp() + ".md";
  const std::filesystem::path reports_dir = settings.reports_dir.empty() ? _reports_dir() : settings.reports_dir;
  const std::string report_path = (reports_dir / report_filename).string();
  const std::string report_url = "/admin_health_checks/reports/" + report_filename;
  // The child is normally this same executable, started again with the runner switch; the
  // environment variable puts another program in its place.
  const auto override_program = vx::os::getenv("VEXORANT_PYTHON");
  const std::string program = override_program ? *override_program : vx::os::executable_path().string();
  const std::int64_t expected_units = _expected_units(test_type, job.cases, job.lang);
  const std::string lang = job.lang.empty() ? "tr" : job.lang;
  // The task's texts are read on the page of whoever started the run, in that person's language.
  const foundation::Translator translator = foundation::get_translator(lang);
  const auto text = [&](std::string_view key,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> values = {}) {
    const Json value = translator(key);
    // When the translation is not a text, the key itself is shown, so the task still has a
    // message.
    return vx::text::fill_placeholders(value.is_string() ? value.get<std::string>() : std::string(key), values);
  };
  const std::string label = text("admin_health_checks.task_label_" + suite);

  std::vector<std::string> argv = {program,       "--health-check-runner", test_type, "--subject-id", job.subject_id,
                                   "--etl-id",    job.etl_id,              "--lang",  lang,           "--report-path",
                                   report_path};
  if (job.strict) argv.push_back("--strict");
  // The case list goes only to full_ai; resilience_main, for one, declares no such option.
  if (!job.cases.empty() && test_type == "full_ai") {
    argv.push_back("--cases");
    argv.push_back(job.cases);
  }

  // A reference into job, which therefore has to outlive the whole run, including the callbacks
  // below.
  const std::string& task_id = job.task_id;
  vx::tasks::update_task_status(task_id, "running");
  vx::tasks::update_task_progress(task_id, 10, text("admin_health_checks.run_starting", {{"label", label}}));
  // A first result is stored before the spawn, so a reader of the task finds the report name, zero
  // completed units and the expected total even if the child prints nothing.
  vx::tasks::update_task_result(task_id, Json{{"test_type", test_type},
                                              {"report_filename", report_filename},
                                              {"report_url", report_url},
                                              {"output_tail", Json::array()},
                                              {"completed_units", 0},
                                              {"expected_units", expected_units}});
  logger().info("[HealthCheck]" + format_fields({{"task_id", task_id},
                                                 {"test_type", test_type},
                                                 {"subject_id", job.subject_id},
                                                 {"etl_id", job.etl_id},
                                                 {"strict", job.strict ? "True" : "False"},
                                                 {"cases", job.cases},
                                                 {"expected_units", std::to_string(expected_units)},
                                                 {"report", report_filename}}));

  const std::string working_dir = settings.working_dir.empty() ? vx::foundation::directories().BASE_DIR : settings.working_dir;
  try {
    vx::process::SpawnOptions spawn;
    spawn.argv = argv;
    spawn.working_dir = working_dir;
    // suite_runtime in the child sets this variable only when it is absent, so the value given
    // here is the one that stays there.
    spawn.environment = {{"VEXORANT_BASE_DIR", vx::foundation::directories().BASE_DIR}};
    vx::process::Child child(spawn);

    // Only the last lines are kept: they are the output tail, and a summary seen in any line has
    // been taken while reading.
    std::deque<std::string> tail;
    std::int64_t completed_units = 0;
    Json summary = nullptr;
    bool have_summary = false;
    Json summary_failures = nullptr;
    auto tail_json = [&] { return Json(std::vector<std::string>(tail.begin(), tail.end())); };

    // Called on this thread for each line read, so the counters and the tail it changes need no
    // lock. Order matters: the line enters the tail first, and each update sent below then
    // includes it.
    auto on_line = [&](std::string_view raw) {
      const std::string line = vx::py::strip(raw);
      if (line.empty()) return;
      tail.push_back(line);
      // One line is added at a time, so dropping one is enough to hold the limit: the 21st line
      // pushes out the first.
      if (tail.size() > kTailLines) tail.pop_front();
      logger().info("[HealthCheck][" + test_type + "][" + task_id + "] " + line);
      const auto payload = _extract_json_payload(line);
      // Ordinary text, or JSON that is not an object, changes nothing but the tail; progress and
      // summary stay as they were.
      if (!payload || !payload->is_object()) {
        vx::tasks::update_task_result(task_id, Json{{"output_tail", tail_json()}});
        return;
      }
      // A later summary line replaces an earlier one. A null summary counts as none.
      if (payload->contains("summary")) {
        summary = (*payload)["summary"];
        have_summary = !summary.is_null();
        if (summary.is_object()) summary_failures = summary.contains("failed_checks") ? summary["failed_checks"] : Json(nullptr);
      }
      Json unit_id = nullptr;
      // The suites print finished units in two shapes: full_ai and resilience put the id at the
      // top level, browser_smoke inside step. The summary line of the resilience suite has no
      // top-level id, so it does not raise the count.
      if (test_type == "full_ai" || test_type == "resilience") {
        if (payload->contains("id")) unit_id = (*payload)["id"];
      } else if (test_type == "browser_smoke" && payload->contains("step")) {
        const Json& step = (*payload)["step"];
        if (step.is_object() && step.contains("id")) unit_id = step["id"];
      }
      if (truthy(unit_id)) {
        ++completed_units;
        // The divisor is raised to at least 1, so an expected count of 0 cannot divide by zero.
        const double share = static_cast<double>(completed_units) / static_cast<double>(std::max<std::int64_t>(expected_units, 1));
        // Units move the bar from 10 to 90: 3 of 6 gives 10 + 40 = 50, and 6 of 6 gives 90. If
        // more units arrive than expected, 7 of 6 would give 103 and is held at 95, which leaves
        // 100 for the end of the run.
        const std::int64_t progress = std::min<std::int64_t>(95, 10 + static_cast<std::int64_t>(share * 80));
        vx::tasks::update_task_progress(task_id, progress,
                                        text("admin_health_checks.run_progress", {{"label", label},
                                                                                  {"done", std::to_string(completed_units)},
                                                                                  {"total", std::to_string(expected_units)},
                                                                                  {"unit", plain(unit_id)}}));
      }
      vx::tasks::update_task_result(task_id, Json{{"output_tail", tail_json()},
                                                  {"completed_units", completed_units},
                                                  {"expected_units", expected_units},
                                                  {"summary", have_summary ? summary : Json(nullptr)},
                                                  {"failed_checks", summary_failures}});
    };

    // A stop does not wait for the suite: it ends the run, whose task reads as interrupted.
    std::atomic<bool> stopping{false};
    // The callback only sets the flag, which is atomic because the stop may come from another
    // thread. Declared after stopping, this object is destroyed before the flag its callback
    // refers to.
    const tasks::EndedAtStop at_stop(task_id, [&stopping] { stopping = true; });
    while (!stopping) {
      // No line can mean that the wait ran out or that the output is closed, and only the second
      // ends the loop. The short wait lets a silent suite still notice a stop.
      if (std::optional<std::string> line = child.read_line_within(kStopLook)) on_line(*line);
      else if (child.output_closed()) break;
    }
    std::optional<int> status;
    // The limit starts when the output has closed, not when the child was started, so a suite that
    // keeps its output open is not measured by it.
    const auto exit_by = std::chrono::steady_clock::now() + settings.exit_limit;
    while (!stopping) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(exit_by - std::chrono::steady_clock::now());
      // Waits in slices of at most 100 ms so that a stop is seen quickly. With 250 ms allowed and
      // instant checks, the waits are 100, 100 and 50, and the last slice ends the loop because no
      // more than one slice was left. The lower bound of 0 covers a deadline already passed.
      status = child.wait_for(std::max(std::chrono::milliseconds(0), std::min(left, kStopLook)));
      if (status || left <= kStopLook) break;
    }
    // Tested before the missing status, because a stop usually leaves status empty too and would
    // otherwise be reported as a time-out.
    if (stopping) {
      child.kill_and_reap();
      logger().error("[HealthCheck]" + format_fields({{"task_id", task_id}, {"test_type", test_type}}) + " " +
                     store::kInterruptedByStop);
      vx::tasks::update_task_status(task_id, "failed", store::kInterruptedByStop);
      return;
    }
    if (!status) {
      // The child is still running here, so it is ended and collected before the task is marked;
      // otherwise it could go on working after the task reads as failed.
      child.kill_and_reap();
      logger().error("[HealthCheck]" + format_fields({{"task_id", task_id}, {"test_type", test_type}}) +
                     " failed timeout after 30 minutes");
      vx::tasks::update_task_status(task_id, "failed", text("admin_health_checks.run_timeout"),
                                    Json{{"report_filename", report_filename},
                                         {"report_url", report_url},
                                         {"test_type", test_type},
                                         {"completed_units", 0},
                                         {"expected_units", expected_units}});
      return;
    }
    // Stays null when no summary arrived, which keeps an unknown count apart from a count of 0.
    const Json failed_checks =
        summary.is_object() && summary.contains("failed_checks") ? summary["failed_checks"] : Json(nullptr);
    const Json result = {{"report_filename", report_filename},
                         {"report_url", report_url},
                         {"return_code", *status},
                         {"summary", have_summary ? summary : Json(nullptr)},
                         {"output_tail", tail_json()},
                         {"test_type", test_type},
                         {"completed_units", completed_units},
                         {"expected_units", expected_units},
                         {"failed_checks", failed_checks}};
    // Set for failed runs as well: 100 means that the child has ended, not that its checks passed.
    vx::tasks::update_task_progress(task_id, 100, text("admin_health_checks.run_finished", {{"label", label}}));
    // The exit code alone decides between completed and failed. A resilience run without strict
    // exits with 0 even when tests failed, so its task is completed and failed_checks in the
    // result carries the number.
    if (*status == 0) {
      logger().info("[HealthCheck]" + format_fields({{"task_id", task_id},
                                                     {"test_type", test_type}}) +
                    " completed" + format_fields({{"return_code", "0"},
                                                  {"failed_checks", failed_checks.is_null() ? "None" : plain(failed_checks)},
                                                  {"completed_units", std::to_string(completed_units)},
                                                  {"expected_units", std::to_string(expected_units)}}));
      vx::tasks::update_task_status(task_id, "completed", std::nullopt, result);
      return;
    }
    // The general text is kept when the child ended badly without reporting failed checks, for
    // instance when it broke off before its summary. A summary with failed_checks of 2 gives the
    // text with that count, while 0 keeps the general one.
    std::string error = text("admin_health_checks.run_script_failed");
    if (summary.is_object() && summary.contains("failed_checks") && truthy(summary["failed_checks"]))
      error = text("admin_health_checks.run_failed_checks", {{"count", plain(summary["failed_checks"])}});
    logger().error("[HealthCheck]" + format_fields({{"task_id", task_id}, {"test_type", test_type}}) + " failed" +
                   format_fields({{"return_code", std::to_string(*status)},
                                  {"error", error},
                                  {"completed_units", std::to_string(completed_units)},
                                  {"expected_units", std::to_string(expected_units)}}));
    vx::tasks::update_task_status(task_id, "failed", error, result);
  } catch (const std::exception& e) {
    // Reached when the spawn or any later step throws. The status is written without a result
    // here, so what was gathered in this run is not sent again.
    logger().error("[HealthCheck]" + format_fields({{"task_id", task_id}, {"test_type", test_type}}) + " crashed: " +
                   e.what());
    vx::tasks::update_task_status(task_id, "failed", text("admin_health_checks.run_error", {{"error", e.what()}}));
  }
}

}  // namespace vx::admin
