// The tasks a stop ended, kept across the restart.
#include "data/tasks/stopped_tasks.h"

#include "app/foundation/config_store.h"
#include "data/tasks/task_registry.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace vx::tasks {

namespace {

json::Json kept_records() {
  const json::Json file = foundation::load_config_json(kStoppedTasksFile, json::Json::object());
  return file.is_object() && file.contains("tasks") && file["tasks"].is_array() ? file["tasks"] : json::Json::array();
}

}  // namespace

bool keep_stopped_tasks(const std::vector<std::string>& task_ids) try {
  json::Json records = kept_records();
  std::unordered_set<std::string> kept;
  for (const json::Json& r : records)
    if (r.is_object() && r.contains("id") && r["id"].is_string()) kept.insert(r["id"].get<std::string>());
  for (const std::string& id : task_ids) {
    if (kept.count(id)) continue;
    if (std::optional<json::Json> record = get_task_status(id)) records.push_back(std::move(*record));
  }
  return foundation::save_config_json(kStoppedTasksFile, json::Json{{"tasks", records}});
} catch (const std::exception&) {
  return false;
}

std::size_t restore_stopped_tasks() {
  const std::string path = foundation::get_config_path(kStoppedTasksFile);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return 0;
  std::size_t restored = 0;
  for (const json::Json& record : kept_records())
    if (restore_task(record)) ++restored;
  std::filesystem::remove(path, ec);
  return restored;
}

}  // namespace vx::tasks
