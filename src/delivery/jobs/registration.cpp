// Stored tasks as scheduler jobs, and the scheduler's start in the serving process.
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "delivery/jobs/jobs.h"
#include "delivery/jobs/task_store.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"
#include "platform/py/whole_number.h"

#include <atomic>
#include <stdexcept>

namespace vx::delivery::jobs {

namespace {

// Borrowed, not owned: the scheduler has to outlive its use through this pointer. Atomic, so that
// one thread can set it while others read it.
std::atomic<scheduler::Scheduler*> g_scheduler{nullptr};

void print(const std::string& line) { foundation::print_sink()(line); }

// An absent key and a stored null look the same to the caller; where the difference matters, the
// code below asks contains() instead.
Json field(const Json& task, const char* key) {
  auto it = task.find(key);
  return it == task.end() ? Json(nullptr) : *it;
}

// The daily trigger of "H:M"; throws with the reason for anything else.
scheduler::Trigger daily_trigger(const std::string& time_text) {
  // The caller has already made sure there is a colon. "8:30" splits at index 1 into "8" and "30";
  // in "8:30:00" the second search starts at index 2, finds the colon at 4 and throws.
  const auto colon = time_text.find(':');
  if (time_text.find(':', colon + 1) != std::string::npos)
    throw std::invalid_argument("too many values to unpack (expected 2)");
  const std::int64_t hour = py::int_of(Json(time_text.substr(0, colon)));
  const std::int64_t minute = py::int_of(Json(time_text.substr(colon + 1)));
  // Checked while still 64 bits wide, so a huge number cannot wrap into the valid range in the
  // casts to int below.
  if (hour < 0 || hour > 23) throw std::invalid_argument("hour must be in 0..23, not " + std::to_string(hour));
  if (minute < 0 || minute > 59) throw std::invalid_argument("minute must be in 0..59, not " + std::to_string(minute));
  return scheduler::Trigger::daily(static_cast<int>(hour), static_cast<int>(minute));
}

}  // namespace

void set_job_scheduler(scheduler::Scheduler* scheduler) { g_scheduler.store(scheduler); }
scheduler::Scheduler* job_scheduler() { return g_scheduler.load(); }

namespace {

// What a task's schedule asks for: a trigger, nothing (no known schedule type), or a daily time
// that is not "H:M" (skipped with a warning). Throws with the reason when it cannot run.
struct Schedule {
  std::optional<scheduler::Trigger> trigger;
  // Kept apart from an empty trigger because add_job_to_scheduler prints a warning for it.
  bool bad_daily_time = false;
};

// Touches no scheduler, which lets schedule_failure use it as a dry run and add_job_to_scheduler
// call it before changing anything.
Schedule read_schedule(const Json& task) {
  const Json schedule_type = field(task, "schedule_type");
  if (schedule_type == "daily") {
    const Json time = field(task, "time");
    const std::string time_text = time.is_string() ? time.get<std::string>() : std::string();
    // A time without a colon is flagged, not thrown; one with a colon but bad numbers, such as
    // "25:00", throws from daily_trigger.
    if (time_text.empty() || time_text.find(':') == std::string::npos) return {std::nullopt, true};
    return {daily_trigger(time_text)};
  }
  if (schedule_type == "interval") {
    // The default of 60 stands in for an absent key only; a stored null goes to int_of like other
    // values.
    const std::int64_t minutes = task.contains("interval_minutes") ? py::int_of(task["interval_minutes"]) : 60;
    return {scheduler::Trigger::every(std::chrono::minutes(minutes))};
  }
  return {};
}

std::string schedule_failure_line(const std::string& job_id, std::exception_ptr error) {
  return "Failed to schedule job " + job_id + ": " + foundation::failure_message(error, "Unknown error");
}

}  // namespace

std::optional<std::string> schedule_failure(const Json& task) {
  try {
    // A task that is not an object is read as an empty one, which has no schedule type and so
    // gives no failure. The flag for a bad daily time is not an exception either, so it also gives
    // none.
    read_schedule(task.is_object() ? task : Json::object());
    return std::nullopt;
  } catch (...) {
    return schedule_failure_line(py::str(field(task, "id")), std::current_exception());
  }
}

std::optional<std::string> add_job_to_scheduler(const Json& task, scheduler::Scheduler* target) {
  // May still be null. The schedule is then read and logged all the same, but no job is added or
  // removed.
  scheduler::Scheduler* s = target ? target : job_scheduler();
  // Thrown outside the try block, so it reaches the caller instead of coming back as a failure
  // line.
  if (!task.is_object() || !task.contains("id")) throw std::invalid_argument("A scheduled task needs an id");
  const Json id = task["id"];
  const std::string job_id = py::str(id);
  const Json schedule_type = field(task, "schedule_type");
  const Json time = field(task, "time");
  const Json type = task.contains("type") ? task["type"] : Json("etl_refresh");
  // Any type other than "dashboard_report" runs as a dataset refresh.
  const bool report = type == "dashboard_report";
  const std::string label = report ? "dashboard_report" : "etl_refresh";
  const Json enabled = field(task, "enabled");
  try {
    // Must come before the first change to the scheduler: when it throws, the task's previous job
    // is still in place.
    const Schedule schedule = read_schedule(task);
    if (schedule.bad_daily_time) {
      if (s) s->remove_job(job_id);
      print("Warning: Invalid time format for daily job " + job_id + ": '" + py::str(time) + "'. Skipping.");
      return std::nullopt;
    }
    if (s) {
      if (schedule.trigger) {
        // The id is captured by value, since the job outlives `task`, and in its stored JSON form,
        // since find_task is given it on each run. The task's other fields are read at that time,
        // not now.
        std::function<void()> body = report ? std::function<void()>([id] { execute_dashboard_report_task(id); })
                                            : std::function<void()>([id] { execute_etl_task(id); });
        s->add_job({job_id, label + " " + job_id, std::move(body), *schedule.trigger}, true);
      } else {
        // No known schedule type: a task switched away from "daily" or "interval" loses its old
        // job here.
        s->remove_job(job_id);
      }
    }
  } catch (...) {
    const std::string line = schedule_failure_line(job_id, std::current_exception());
    print(line);
    return line;
  }
  if (schedule_type == "interval")
    log::root_logger().info("[Scheduler] job_id=" + job_id + " type=" + label + " scheduled type=interval every_minutes=" +
                            (task.contains("interval_minutes") ? py::str(task["interval_minutes"]) : "60") +
                            " enabled=" + py::str(enabled));
  else
    log::root_logger().info("[Scheduler] job_id=" + job_id + " type=" + label + " scheduled type=" +
                            py::str(schedule_type) + " time=" + py::str(time) + " enabled=" + py::str(enabled));
  return std::nullopt;
}

void init_scheduler(scheduler::Scheduler& s) {
  set_job_scheduler(&s);
  if (!s.running()) s.start();
  // An alarm check that is already registered keeps its trigger; a second call does not reset it.
  if (!s.has_job(kAlarmJobId))
    s.add_job({kAlarmJobId, "System Alarm Check", [] { check_alarms_with_telemetry(); },
               scheduler::Trigger::every(std::chrono::minutes(15))},
              true);
  const Json tasks = tasks_of(load_scheduled_tasks());
  // The summary serves the log alone, so a failure in it is logged and registration still goes on.
  try {
    std::string ids = "[";
    std::size_t enabled = 0;
    // Matches the JSON value true only; a stored 1 or "true" does not enable a task. The
    // registration loop below applies the same test, so the logged count agrees with the tasks it
    // tries.
    for (const Json& task : tasks)
      if (task.is_object() && field(task, "enabled") == true) {
        // The count before the increment decides the comma: ids 3 and 7 give ['3', '7'].
        ids += std::string(enabled ? ", " : "") + "'" + py::str(field(task, "id")) + "'";
        ++enabled;
      }
    ids += "]";
    log::root_logger().info("[Scheduler] loaded tasks total=" + std::to_string(tasks.size()) +
                            " enabled=" + std::to_string(enabled) + " ids=" + ids);
  } catch (...) {
    log::root_logger().error("[Scheduler] failed to summarize scheduled tasks\n" +
                             foundation::failure_trace(std::current_exception()));
  }
  for (const Json& task : tasks) {
    if (!task.is_object() || field(task, "enabled") != true) continue;
    // Each task on its own: a malformed one is reported and the next one registered.
    try {
      add_job_to_scheduler(task, &s);
    } catch (...) {
      // Reached by errors add_job_to_scheduler does not turn into a line itself, such as a task
      // without an id.
      print("Failed to schedule job " + py::str(field(task, "id")) + ": " +
            foundation::failure_message(std::current_exception(), "Unknown error"));
    }
  }
}

}  // namespace vx::delivery::jobs
