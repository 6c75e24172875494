// The command-line switch that runs one built-in health-check suite instead of serving:
// `--health-check-runner <suite> [args...]`.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vx::server {

enum class HealthCheckOutcome {
  NotRequested,  // serve as usual
  Ran,           // a suite ran: the process ends with the suite's status (`exit_status`)
  UnknownSuite,  // the process ends with status 2
};

// A suite's entry point, given the program name followed by the arguments after the suite name;
// it returns the process's exit status (0 passed or not strict, 1 a check failed under
// --strict, 2 a bad command line).
using HealthCheckSuite = std::function<int(const std::vector<std::string>& argv)>;

// The suites by name ("full_ai", "browser_smoke", "resilience" once they are built).
const std::map<std::string, HealthCheckSuite>& health_check_suites();

// `argv` is the whole command line, program name first. The switch counts only as the first
// argument and only with a second one after it; the suite name is that second argument trimmed
// and lower-cased. An unknown name prints "Unknown health check runner: <name>" and sets
// `exit_status` 2. A suite's status goes to `exit_status`; a suite that throws has its trace
// printed on standard error and status 1.
// Whether the command line asks for a suite (the switch as above), before anything is set up.
bool is_health_check_run(const std::vector<std::string>& argv);

HealthCheckOutcome maybe_run_health_check_cli(const std::vector<std::string>& argv, int& exit_status,
                                              const std::map<std::string, HealthCheckSuite>& suites = health_check_suites());

}  // namespace vx::server
