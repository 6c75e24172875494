// The health-check runner switch.
#include "server/health_check_cli.h"

#include "admin/healthcheck/full_ai/catalogue.h"
#include "admin/healthcheck/resilience/suite.h"
#include "admin/healthcheck/smoke/run.h"
#include "app/foundation/failure_text.h"
#include "platform/log/setup.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::server {

// Runs one health-check suite chosen on the command line. maybe_run_health_check_cli first asks
// is_health_check_run, then looks the name up in the suite map and turns the result, an unknown
// name or an exception into an outcome and an exit status.
const std::map<std::string, HealthCheckSuite>& health_check_suites() {
  static const std::map<std::string, HealthCheckSuite> suites = {
      {"browser_smoke", admin::browser_smoke_main},
      {"full_ai", admin::full_ai_main},
      {"resilience", admin::resilience_main},
  };
  return suites;
}

bool is_health_check_run(const std::vector<std::string>& argv) {
  return argv.size() >= 3 && argv[1] == "--health-check-runner";
}

HealthCheckOutcome maybe_run_health_check_cli(const std::vector<std::string>& argv, int& exit_status,
                                              const std::map<std::string, HealthCheckSuite>& suites) {
  // exit_status is left untouched here; passing this check also guarantees that argv[2] and
  // begin() + 3 are valid.
  if (!is_health_check_run(argv)) return HealthCheckOutcome::NotRequested;
  const std::string name = py::lower(py::strip(argv[2]));
  auto suite = suites.find(name);
  if (suite == suites.end()) {
    vx::log::print("Unknown health check runner: " + name);
    exit_status = 2;
    return HealthCheckOutcome::UnknownSuite;
  }
  // The switch and suite name are dropped: {"vx", "--health-check-runner", "full_ai", "--strict"}
  // becomes {"vx", "--strict"}.
  std::vector<std::string> suite_argv{argv[0]};
  suite_argv.insert(suite_argv.end(), argv.begin() + 3, argv.end());
  try {
    exit_status = suite->second(suite_argv);
  } catch (...) {
    // A throwing suite still counts as Ran, so the caller ends with status 1.
    vx::log::print_error(foundation::failure_trace(std::current_exception()));
    exit_status = 1;
  }
  return HealthCheckOutcome::Ran;
}

}  // namespace vx::server
