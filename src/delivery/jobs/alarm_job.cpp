// The periodic alarm check with its run in the operations log.
#include "delivery/alerts/service.h"
#include "delivery/jobs/job_run.h"
#include "delivery/jobs/jobs.h"

#include <exception>

namespace vx::delivery::jobs {

void check_alarms_with_telemetry(const std::function<void()>& check) {
  JobRun run("alarm", kAlarmJobId, "System Alarm Check");
  try {
    if (check)
      check();
    else
      alerts::check_alarms();
    run.completed();
  } catch (const std::exception&) {
    run.failed_with(std::current_exception());
    throw;
  }
}

}  // namespace vx::delivery::jobs
