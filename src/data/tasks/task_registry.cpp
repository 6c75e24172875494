// The background task registry.
#include "data/tasks/task_registry.h"

#include "platform/os/random.h"
#include "platform/py/datetime.h"
#include "platform/text/utf8.h"

namespace vx::tasks {
namespace {

// Records live in a list in creation order, with a map from id to list position for lookup, both
// guarded by one lock. A task enters through create_task or restore_task, is changed in place by
// the update functions, and leaves only through cleanup_old_tasks, which list_active_tasks runs
// first. Readers get copies, so nothing outside holds a reference into a record. Each finish also
// takes the next number of a running count, which lets a caller take a mark and later ask which
// tasks finished after it. The free functions at the end forward to one registry shared by the
// process.
bool finished_status(const std::string& status) { return status == "completed" || status == "failed"; }

// Null and "" both count as not yet set, so either form of "started_at" is stamped at the first
// "running".
bool empty_text(const Json& v) { return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()); }

}  // namespace

TaskClock TaskClock::system() {
  return {[] { return py::isoformat(py::now_local()); }, [] { return py::monotonic_seconds(); }};
}

TaskRegistry::TaskRegistry(TaskClock clock) : clock_(std::move(clock)) {}

// The caller must hold the lock, and may use the pointer only while holding it: a clean-up on
// another thread can erase the entry as soon as the lock is free.
TaskRegistry::Entry* TaskRegistry::find_locked(const std::string& task_id) {
  auto it = by_id_.find(task_id);
  return it == by_id_.end() ? nullptr : &*it->second;
}

std::string TaskRegistry::create_task(const std::string& task_type, const std::string& description,
                                      std::int64_t total_steps) {
  const std::string id = os::uuid4();
  const std::string now = clock_.now_text();
  Json record = {{"id", id},
                 {"type", task_type},
                 {"description", description},
                 {"status", "pending"},
                 {"progress", 0},
                 {"total_steps", total_steps},
                 {"current_step", 0},
                 {"message", ""},
                 {"error", nullptr},
                 {"result", nullptr},
                 {"created_at", now},
                 {"started_at", nullptr},
                 {"completed_at", nullptr}};
  std::lock_guard guard(lock_);
  entries_.push_back({std::move(record), std::nullopt});
  // List iterators stay valid while other entries are added or erased, which is what allows the
  // map to store them.
  by_id_[id] = std::prev(entries_.end());
  return id;
}

void TaskRegistry::update_task_progress(const std::string& task_id, const Json& progress,
                                        const std::optional<std::string>& message,
                                        std::optional<std::int64_t> current_step) {
  std::lock_guard guard(lock_);
  Entry* e = find_locked(task_id);
  // An unknown id is ignored without an error, so a worker may go on reporting after its task has
  // left the registry.
  if (!e) return;
  e->record["progress"] = progress;
  if (message && !message->empty()) e->record["message"] = *message;
  if (current_step) e->record["current_step"] = *current_step;
}

void TaskRegistry::update_task_status(const std::string& task_id, const std::string& status,
                                      const std::optional<std::string>& error, const std::optional<Json>& result) {
  // The clocks are read before the lock: holds stay short and call nothing outside.
  const std::string now = clock_.now_text();
  const double mono = clock_.monotonic_seconds();
  std::lock_guard guard(lock_);
  Entry* e = find_locked(task_id);
  if (!e) return;
  Json& r = e->record;
  r["status"] = status;
  // A second "running" keeps the first start time. It does not clear an earlier "completed_at" or
  // finish number either, but the clean-up spares the task because it looks at the status too.
  if (status == "running" && empty_text(r["started_at"])) {
    r["started_at"] = now;
  } else if (finished_status(status)) {
    r["completed_at"] = now;
    e->finished_at = mono;
    // Numbers start at 1, so 0 means that the task has not finished in this run. Setting
    // "completed" and then "failed" takes two numbers, and the entry keeps the later one.
    e->finish = ++finishes_;
  }
  // Without a new error the old text stays, even when the status becomes "completed".
  if (error && !error->empty()) r["error"] = std::string(text::utf8_truncate(*error, kMaxErrorLength));
  if (result) r["result"] = *result;
}

void TaskRegistry::update_task_result(const std::string& task_id, const std::optional<Json>& result_patch) {
  if (!result_patch) return;
  std::lock_guard guard(lock_);
  Entry* e = find_locked(task_id);
  if (!e) return;
  // With a result of {"a": 1, "b": 2}, the patch {"b": 3} gives {"a": 1, "b": 3}; nested objects
  // are replaced whole, not merged. A patch that is not an object adds nothing, yet still turns a
  // null result into {}.
  Json merged = e->record["result"].is_object() ? e->record["result"] : Json::object();
  if (result_patch->is_object())
    for (const auto& [key, value] : result_patch->items()) merged[key] = value;
  e->record["result"] = std::move(merged);
}

bool TaskRegistry::restore_task(const Json& record) {
  if (!record.is_object() || !record.contains("id") || !record["id"].is_string()) return false;
  const std::string id = record["id"].get<std::string>();
  const double mono = clock_.monotonic_seconds();
  std::lock_guard guard(lock_);
  // The record already registered wins, so restoring the same task from two sources keeps the
  // first.
  if (by_id_.count(id)) return false;
  // The finish number stays 0, so finished_after does not report a restored task as a new finish.
  // Its age counts from this moment, because a monotonic reading of an earlier run cannot be
  // compared with this one's.
  entries_.push_back({record, mono});
  by_id_[id] = std::prev(entries_.end());
  return true;
}

std::optional<Json> TaskRegistry::get_task_status(const std::string& task_id) const {
  std::lock_guard guard(lock_);
  auto it = by_id_.find(task_id);
  if (it == by_id_.end()) return std::nullopt;
  return it->second->record;
}

void TaskRegistry::cleanup_old_tasks() {
  const double now = clock_.monotonic_seconds();
  std::lock_guard guard(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // A task finished again later (a second "completed") is aged from that later moment; a
    // status other than the two final ones means it is still at work.
    const Json& status = it->record["status"];
    const bool finished = status.is_string() && finished_status(status.get_ref<const std::string&>());
    // The age must exceed the limit: a task finished at 100.0 is still kept at 3700.0 and removed
    // at 3700.5.
    if (finished && it->finished_at && now - *it->finished_at > kFinishedTaskLifetimeSeconds) {
      // The map entry goes first, since the id is read from the record that the next line
      // destroys.
      by_id_.erase(it->record["id"].get<std::string>());
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

Json TaskRegistry::list_active_tasks() {
  // Called before the lock is taken here, because it takes the same non-recursive lock itself.
  cleanup_old_tasks();
  Json tasks = Json::array();
  std::lock_guard guard(lock_);
  for (const Entry& e : entries_) {
    const Json& status = e.record["status"];
    if (status != "pending" && status != "running") continue;
    Json summary = Json::object();
    for (const char* key : {"id", "type", "description", "status", "progress", "message", "created_at"})
      summary[key] = e.record[key];
    tasks.push_back(std::move(summary));
  }
  return tasks;
}

// Take the mark before the wait or work of interest and pass it to finished_after. With a mark of
// 4, the next finish gets 5 and is reported; a task whose last finish was number 4 is not.
std::uint64_t TaskRegistry::finish_mark() const {
  std::lock_guard guard(lock_);
  return finishes_;
}

std::vector<std::string> TaskRegistry::finished_after(std::uint64_t mark) const {
  std::lock_guard guard(lock_);
  std::vector<std::string> ids;
  // The ids come in creation order, not in the order of finishing, and a task that finished twice
  // since the mark appears once. One removed by the clean-up in the meantime is missing.
  for (const Entry& e : entries_)
    if (e.finish > mark) ids.push_back(e.record["id"].get<std::string>());
  return ids;
}

// Counts finished tasks too, until a clean-up removes them.
std::size_t TaskRegistry::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

// Built at the first call, which C++ makes thread-safe, so the order in which source files are
// initialised does not matter.
TaskRegistry& etl_task_tracker() {
  static TaskRegistry registry;
  return registry;
}

std::string create_task(const std::string& task_type, const std::string& description, std::int64_t total_steps) {
  return etl_task_tracker().create_task(task_type, description, total_steps);
}
void update_task_progress(const std::string& task_id, const Json& progress, const std::optional<std::string>& message,
                          std::optional<std::int64_t> current_step) {
  etl_task_tracker().update_task_progress(task_id, progress, message, current_step);
}
void update_task_status(const std::string& task_id, const std::string& status, const std::optional<std::string>& error,
                        const std::optional<Json>& result) {
  etl_task_tracker().update_task_status(task_id, status, error, result);
}
void update_task_result(const std::string& task_id, const std::optional<Json>& result_patch) {
  etl_task_tracker().update_task_result(task_id, result_patch);
}
std::optional<Json> get_task_status(const std::string& task_id) { return etl_task_tracker().get_task_status(task_id); }
bool restore_task(const Json& record) { return etl_task_tracker().restore_task(record); }
void cleanup_old_tasks() { etl_task_tracker().cleanup_old_tasks(); }
Json list_active_tasks() { return etl_task_tracker().list_active_tasks(); }
std::uint64_t finish_mark() { return etl_task_tracker().finish_mark(); }
std::vector<std::string> finished_after(std::uint64_t mark) { return etl_task_tracker().finished_after(mark); }

}  // namespace vx::tasks
