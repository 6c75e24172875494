// The runner switch's dispatch: which command lines run a suite, what the suite sees, and the
// exit status that follows.
#include "server/health_check_cli.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vx::server {
namespace {

// Runs a table of command lines through maybe_run_health_check_cli() with two fake suites,
// comparing outcome and exit status. One suite records its arguments and returns 1 for "--strict";
// the other throws. A last call outside the table checks which arguments are passed on.
TEST(HealthCheckSwitch, DispatchAndExitStatus) {
  std::vector<std::string> seen;
  const std::map<std::string, HealthCheckSuite> suites = {
      {"browser_smoke",
       [&](const std::vector<std::string>& argv) {
         seen = argv;
         // The suite gets the program name followed by its own arguments, so "--strict" moves from
         // index 3 to index 1.
         return argv.size() > 1 && argv[1] == "--strict" ? 1 : 0;
       }},
      {"resilience", [](const std::vector<std::string>&) -> int { throw std::runtime_error("suite broke"); }},
  };
  struct Case {
    std::vector<std::string> argv;
    HealthCheckOutcome outcome;
    int status;
  };
  // The switch must come directly after the program name in exactly this case, while the suite
  // name may vary in case and outer spaces. A missing name means not requested, but an empty one
  // is an unknown suite with status 2. A throwing suite still counts as run, with status 1.
  const std::vector<Case> cases = {
      {{"prog", "--health-check-runner"}, HealthCheckOutcome::NotRequested, -1},
      {{"prog", "--serve", "--health-check-runner", "browser_smoke"}, HealthCheckOutcome::NotRequested, -1},
      {{"prog", "--Health-Check-Runner", "browser_smoke"}, HealthCheckOutcome::NotRequested, -1},
      {{"prog", "--health-check-runner", " Browser_Smoke "}, HealthCheckOutcome::Ran, 0},
      {{"prog", "--health-check-runner", "BROWSER_SMOKE", "--strict"}, HealthCheckOutcome::Ran, 1},
      {{"prog", "--health-check-runner", "resilience"}, HealthCheckOutcome::Ran, 1},
      {{"prog", "--health-check-runner", "nope"}, HealthCheckOutcome::UnknownSuite, 2},
      {{"prog", "--health-check-runner", ""}, HealthCheckOutcome::UnknownSuite, 2},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that a command line without a request leaves the status untouched.
    int status = -1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(maybe_run_health_check_cli(c.argv, status, suites), c.outcome) << ::testing::PrintToString(c.argv);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << ::testing::PrintToString(c.argv);
    // The size test comes first because the shortest case has only two arguments.
    if (c.argv.size() > 2 && c.argv[2] == "resilience") {
      EXPECT_NE(err.find("suite broke"), std::string::npos) << err;
    }
  }
  int status = -1;
  maybe_run_health_check_cli({"prog", "--health-check-runner", "browser_smoke", "--subject-id", "-99901", "--etl-id",
                              "health-check-sales-fixture-v1"},
                             status, suites);
  // `seen` holds the latest run only; the switch and suite name are gone, and the rest keeps its
  // order.
  EXPECT_EQ(seen, (std::vector<std::string>{"prog", "--subject-id", "-99901", "--etl-id", "health-check-sales-fixture-v1"}));
}

}  // namespace
}  // namespace vx::server
