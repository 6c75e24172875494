// The scheduled jobs: the process's job scheduler, the registration of stored tasks as jobs, and
// the three job bodies (dataset refresh, dashboard report mail, alarm check). Every run is
// recorded in the operations log: "started", then "completed" or "failed" with its duration on a
// monotonic clock.
#pragma once

#include "platform/json/json.h"
#include "platform/scheduler/scheduler.h"

#include <functional>
#include <optional>
#include <string>

namespace vx::delivery::jobs {

using vx::json::Json;

inline constexpr const char* kAlarmJobId = "system_alarm_check";

// The scheduler the task routes and init_scheduler work on; set by start-up (tests set their
// own). Null before: the routes then change the store and schedule nothing.
void set_job_scheduler(scheduler::Scheduler* scheduler);
scheduler::Scheduler* job_scheduler();

// Turns one task into the job of id str(task.id) on `scheduler` (the process's when null),
// replacing its job. "daily" tasks need "H:M" in `time` (absent, empty or without ":" prints
// "Warning: Invalid time format for daily job <id>: '<time>'. Skipping." and leaves the task
// without a job), "interval" tasks run every `interval_minutes` (60 when absent), other
// schedule types get no job. The trigger is built before the old job is removed, so a task
// whose schedule cannot be built keeps its previous job: that failure prints and returns
// "Failed to schedule job <id>: <error>". A task without id throws.
std::optional<std::string> add_job_to_scheduler(const Json& task, scheduler::Scheduler* scheduler = nullptr);
// The refusal add_job_to_scheduler would give for the task's schedule ("Failed to schedule job
// <id>: <reason>"), without touching any scheduler; none when it can run.
std::optional<std::string> schedule_failure(const Json& task);

// Start-up of the serving process: makes `scheduler` the process's one, starts it when it is not
// running, adds the alarm check every 15 minutes unless it exists, logs
// "[Scheduler] loaded tasks total=<n> enabled=<n> ids=[...]" and registers every enabled task,
// each on its own, so that one malformed task never keeps the others from their jobs.
void init_scheduler(scheduler::Scheduler& scheduler);

// The dataset refresh of the task `task_id` (its id as stored).
void execute_etl_task(const Json& task_id);

// The dashboard report of the task `task_id`: the PDF of its dashboard, its texts in the task's
// language, mailed to its recipient.
void execute_dashboard_report_task(const Json& task_id);

// The alarm check with its run in the operations log (job "alarm", "system_alarm_check",
// "System Alarm Check"); a failure is recorded, with an error record, and thrown on. `check`
// is the alarm service's check_alarms unless a test gives another.
void check_alarms_with_telemetry(const std::function<void()>& check = {});

}  // namespace vx::delivery::jobs
