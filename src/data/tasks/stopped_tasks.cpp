// The tasks a stop ended, kept across the restart.
#include "data/tasks/stopped_tasks.h"

#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "data/tasks/task_registry.h"
#include "platform/os/effect_gate.h"
#include "platform/os/files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace vx::tasks {

namespace {

namespace fs = std::filesystem;

// The folder of the running tasks' notes; empty before the directories are settled.
fs::path notes_dir() {
  try {
    return fs::path(foundation::directories().BASE_DIR) / "DataSet" / "running_tasks";
  } catch (const std::logic_error&) {
    return {};
  }
}

// Task ids are version-4 UUIDs; anything else is not named as a file.
bool plain_id(const std::string& id) {
  // A 36-character UUID fits well within the limit. An id such as "../x" is refused for its dots
  // and slash, so the file name built from an id stays inside the notes folder.
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

// An absent file, a top level that is not an object and a "tasks" that is not a list all read as
// an empty list.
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
    // A record already in the file wins over the registry's present one, so saving the same task
    // at a second call does not list it twice.
    if (kept.count(id)) continue;
    if (std::optional<json::Json> record = get_task_status(id)) records.push_back(std::move(*record));
  }
  return foundation::save_config_json(kStoppedTasksFile, json::Json{{"tasks", records}});
} catch (const std::exception&) {
  return false;
}

// The count leaves out refused records: of three where one has a numeric id, two are registered
// and 2 is returned. The file is removed all the same, so a refused record is not tried again at
// the next start.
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

void note_task_running(const std::string& task_id) {
  const fs::path dir = notes_dir();
  if (dir.empty() || !plain_id(task_id)) return;
  // Outside the try block, so that a refusal reaches run_in_background, which marks the task
  // "failed" and starts no thread.
  os::begin_lasting_effect();
  try {
    const std::optional<json::Json> record = get_task_status(task_id);
    std::error_code ec;
    fs::create_directories(dir, ec);
    json::DumpOptions strict;
    strict.non_finite_as_null = true;  // a stored file is strict JSON
    // The note holds the record as it stands before the work begins. A task that is not registered
    // gets a note with its id alone, which is enough to restore it. Mode 0600 leaves the file to
    // its owner.
    os::atomic_write_file(dir / (task_id + ".json"), json::dumps(record ? *record : json::Json{{"id", task_id}}, strict), 0600);
  } catch (const std::exception&) {
    // Without its note the task still runs; only a kill would leave it unanswered.
  }
}

// Also called when the thread could not be started. A note that is already gone is no failure, as
// the error code is ignored.
void note_task_ended(const std::string& task_id) {
  const fs::path dir = notes_dir();
  if (dir.empty() || !plain_id(task_id)) return;
  std::error_code ec;
  fs::remove(dir / (task_id + ".json"), ec);
}

std::size_t restore_interrupted_tasks() {
  const fs::path dir = notes_dir();
  std::size_t restored = 0;
  std::error_code ec;
  // A missing folder or an empty path sets the error code, so the loop does not run and the result
  // is 0.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (path.extension() != ".json") continue;
    try {
      json::Json record = json::loads(os::read_file(path));
      if (record.is_object() && record.contains("id") && record["id"].is_string()) {
        // Only the status and the error are replaced; progress and stamps stay as they were when
        // the note was written.
        record["status"] = "failed";
        record["error"] = kInterruptedByEnd;
        if (restore_task(record)) ++restored;
      }
    } catch (const std::exception&) {
      // A note cut by the kill names no task to answer.
    }
    std::error_code rm;
    // Removed whether it was registered, refused or unreadable, so that the next start does not
    // meet it again.
    fs::remove(path, rm);
  }
  return restored;
}

}  // namespace vx::tasks
