/*
 * Keeps the scheduled tasks as one JSON document and derives ids, names, flags and times for the
 * code that runs them. Reading hands out copies, so a change reaches the file only through a save
 * or an update. The update functions pass the configuration store a callback that edits the
 * document in place, which is how a finished run and an edit can both be kept.
 */
#include "delivery/jobs/task_store.h"

#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

#include <algorithm>

namespace vx::delivery::jobs {

namespace {
Json empty_store() { return Json{{"tasks", Json::array()}}; }
}  // namespace

Json load_scheduled_tasks() { return foundation::load_config_json(kScheduledTasksFile, empty_store()); }

bool save_scheduled_tasks(const Json& data) { return foundation::save_config_json(kScheduledTasksFile, data); }

bool update_scheduled_tasks(const std::function<void(Json& data)>& change) {
  return foundation::update_config_json(kScheduledTasksFile, change, empty_store());
}

// Gives a copy, so editing the result changes neither `data` nor the store.
Json tasks_of(const Json& data) {
  if (!data.is_object()) return Json::array();
  auto it = data.find("tasks");
  return it != data.end() && it->is_array() ? *it : Json::array();
}

std::optional<Json> find_task(const Json& task_id) {
  for (const Json& task : tasks_of(load_scheduled_tasks()))
    if (task.is_object() && task.contains("id") && task["id"] == task_id) return task;
  return std::nullopt;
}

// At second 1000 with the ids 1000 and 1005 the result is 1006; with 999 alone it is 1000. A text
// id "1000" also marks the second as taken, but only whole numbers raise the highest.
std::int64_t new_task_id(const Json& tasks, std::int64_t now_seconds) {
  bool taken = false;
  std::int64_t highest = now_seconds;
  for (const Json& task : tasks) {
    if (!task.is_object() || !task.contains("id")) continue;
    const Json& id = task["id"];
    if (py::str(id) == std::to_string(now_seconds)) taken = true;
    if (id.is_number_integer()) highest = std::max(highest, id.get<std::int64_t>());
  }
  return taken ? highest + 1 : now_seconds;
}

bool record_last_run(const Json& task_id) {
  bool found = false;
  const bool saved = foundation::update_config_json(
      kScheduledTasksFile,
      [&](Json& data) {
        // Unlike an edit from the page, recording a run never creates the list: with no list there
        // is no task to mark.
        if (!data.is_object() || !data.contains("tasks") || !data["tasks"].is_array()) return;
        for (Json& task : data["tasks"])
          if (task.is_object() && task.contains("id") && task["id"] == task_id) {
            task["last_run"] = local_iso_now();
            found = true;
            return;
          }
      },
      empty_store());
  return found && saved;
}

std::string dashboard_name_of(const Json& dashboards, const Json& dashboard_id) {
  if (dashboards.is_array()) {
    const std::string wanted = py::str(dashboard_id);
    for (const Json& d : dashboards) {
      if (!d.is_object() || py::str(d.value("id", Json(nullptr))) != wanted) continue;
      const Json name = d.value("name", Json(nullptr));
      return name.is_null() ? "Dashboard" : py::str(name);
    }
  }
  return "Dashboard";
}

bool flag_set(const Json& value) {
  if (value.is_null()) return false;
  const std::string text = py::lower(py::str(value));
  return text == "yes" || text == "true" || text == "1" || text == "on";
}

std::string local_iso_now() { return py::isoformat(py::now_local()); }

// The id's text is copied into the returned function, which can therefore be called after
// `task_id` is gone.
std::function<void(std::int64_t, const std::string&)> task_progress_callback(const Json& task_id) {
  const std::string id = py::str(task_id);
  return [id](std::int64_t rows, const std::string&) {
    if (rows % 50000 == 0)
      foundation::print_sink()("Task " + id + " progress: " + std::to_string(rows) + " rows processed.");
  };
}

}  // namespace vx::delivery::jobs
