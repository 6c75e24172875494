// The health-check runner switch.
#include "app/server/health_check_cli.h"

#include "platform/log/setup.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::server {

// Runs a named suite when the first argument after the program name is the runner switch. The name
// is trimmed and lower-cased before the lookup, so the map's keys have to be lower case; the map
// returned here is empty.
const std::map<std::string, HealthCheckSuite>& health_check_suites() {
  static const std::map<std::string, HealthCheckSuite> suites;
  return suites;
}

HealthCheckOutcome maybe_run_health_check_cli(const std::vector<std::string>& argv,
                                              const std::map<std::string, HealthCheckSuite>& suites) {
  if (argv.size() < 3 || argv[1] != "--health-check-runner") return HealthCheckOutcome::NotRequested;
  const std::string name = py::lower(py::strip(argv[2]));
  auto suite = suites.find(name);
  if (suite == suites.end()) {
    vx::log::print("Unknown health check runner: " + name);
    return HealthCheckOutcome::UnknownSuite;
  }
  // {"app", "--health-check-runner", "db", "-v"} reaches the suite "db" as {"app", "-v"}.
  std::vector<std::string> suite_argv{argv[0]};
  suite_argv.insert(suite_argv.end(), argv.begin() + 3, argv.end());
  suite->second(suite_argv);
  return HealthCheckOutcome::Ran;
}

}  // namespace vx::server
