// The interface smoke suite "browser_smoke": one scripted walk through the application of this
// process (the suite runtime's APP_MAIN), signed in through a session the suite writes itself,
// as a browser would make it: nine pages and lists, the wizard's create, preview and save, the
// saved chart's pages, favourite and data, a dashboard showing it, the wizard's modify and the
// chart update, then the clean-ups of the favourite, the dashboard and the chart it made. A
// failed step is recorded and the walk goes on; the steps that need a chart id, a dashboard id or
// the favourite it made are left out without them.
#pragma once

#include "admin/healthcheck/smoke/steps.h"
#include "platform/cli/options.h"
#include "platform/json/json.h"
#include "platform/web/app.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::admin {

struct SmokeRunArgs {
  std::int64_t subject_id = 0;
  std::string etl_id;
  std::int64_t user_id = 1;
  std::string role = "admin";
  std::string user_code = "admin";
  std::string lang = "tr";
  bool strict = false;
};

// {"exit_code", "steps", "summary"}; the summary line {"steps", "summary"} is printed before it
// returns. `app` defaults to the suite runtime's application.
Json run_smoke(const SmokeRunArgs& args, const SmokeOutput& out = {}, web::App* app = nullptr);

// The options of the suite's command line.
cli::OptionParser browser_smoke_options(const std::string& program);

// The suite's command line: argv[0] is the program, the options follow. Returns the exit
// status: the run's exit code, 2 for a bad command line, 0 after --help.
int browser_smoke_main(const std::vector<std::string>& argv);

}  // namespace vx::admin
