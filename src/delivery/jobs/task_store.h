// The scheduled task store, scheduled_tasks.json of the configuration store:
// {"tasks": [ScheduledTask...]} in creation order. Every change is a load-change-save cycle under
// the file's lock on the file as it is at that moment, so a job recording its run never undoes
// an edit, a switch or a deletion made while it ran.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vx::delivery::jobs {

using vx::json::Json;

inline constexpr const char* kScheduledTasksFile = "scheduled_tasks.json";

// The whole file ({"tasks": []} when there is none), a new value on every call.
Json load_scheduled_tasks();
// Writes the whole object; false when it was not written (the configuration store printed why).
bool save_scheduled_tasks(const Json& data);
// Loads, lets `change` edit the whole object and saves, under the file's lock; the save's result.
bool update_scheduled_tasks(const std::function<void(Json& data)>& change);

// The "tasks" list of a loaded object (empty when absent or not a list).
Json tasks_of(const Json& data);

// The first task whose id equals `task_id` as stored (42 matches 42, not "42"); nullopt when none.
std::optional<Json> find_task(const Json& task_id);

// The id of a task created now: the current epoch second, or one more than the highest id of
// `tasks` when that second is taken already.
std::int64_t new_task_id(const Json& tasks, std::int64_t now_seconds);

// Sets `last_run` of the task `task_id` on the file as it is now; false when the task is gone
// (nothing is written) or the save failed.
bool record_last_run(const Json& task_id);

// The name of the first dashboard whose id has the text form of `dashboard_id`; "Dashboard" when
// none matches or it has no name.
std::string dashboard_name_of(const Json& dashboards, const Json& dashboard_id);

// Whether a stored flag is set: true, or a text "yes", "true", "1", "on" in any letter case.
bool flag_set(const Json& value);

// The local date and time "YYYY-MM-DDTHH:MM:SS.ffffff" (no fraction when it is zero).
std::string local_iso_now();

// The progress report the refresh job hands to the table writer: one printed line
// "Task <id> progress: <rows> rows processed." at every whole multiple of 50,000 rows.
std::function<void(std::int64_t rows, const std::string& message)> task_progress_callback(const Json& task_id);

}  // namespace vx::delivery::jobs
