// One health-check run in the background: the suite runs as a child process of this program
// (`--health-check-runner <suite> ...`), its output is followed line by line, and the run's task
// gets progress, messages and a running result; at the end the task is "completed" (exit status
// 0) or "failed".
#pragma once

#include "platform/json/json.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vx::admin {

struct TestDefinition {
  std::string report_prefix;
  std::int64_t default_units;
};

// "full_ai", "browser_smoke", "resilience".
const std::map<std::string, TestDefinition>& TEST_DEFINITIONS();

// How many units a suite reports, registered by the suite itself (for "full_ai" the count of
// cases in `lang`); a suite without one counts its table's default.
using SuiteUnitCount = std::function<std::int64_t(const std::string& lang)>;
void register_suite_unit_count(const std::string& test_type, SuiteUnitCount count);

std::int64_t _expected_units(const std::string& test_type, const std::string& cases, const std::string& lang = "tr");

struct HealthCheckJob {
  std::string task_id;
  std::string subject_id;
  std::string etl_id;
  bool strict = false;
  std::string cases;
  std::string test_type;
  std::string lang = "tr";
};

struct HealthCheckRunnerSettings {
  std::filesystem::path reports_dir;  // empty: the reports folder
  std::string working_dir;            // empty: BASE_DIR
  // The time the child may take to exit after it closed its output.
  std::chrono::milliseconds exit_limit = std::chrono::minutes(30);
};

// Runs the check to its end on the calling thread. The program started is VEXORANT_PYTHON when
// that is set (even empty), else this executable.
void run_health_check_job(const HealthCheckJob& job, const HealthCheckRunnerSettings& settings = {});

}  // namespace vx::admin
