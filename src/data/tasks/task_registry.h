// The background task registry: one in-memory record per long piece of work a page started
// (dataset saves, automatic dataset generation, the dashboard wizard, maintenance, health
// checks). The request registers the task and starts the worker; the worker reports status,
// progress, messages, errors and results; the status endpoints read copies. Nothing is kept on
// disk but the tasks a stop ended (stopped_tasks.h): a restart empties the registry of the rest.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx::tasks {

using vx::json::Json;

inline constexpr std::size_t kMaxErrorLength = 500;  // code points
inline constexpr double kFinishedTaskLifetimeSeconds = 3600.0;

// Where the registry reads its clocks: the local wall clock for the record's ISO stamps and a
// monotonic clock for ages, so that a change of the wall clock never drops or keeps a task.
struct TaskClock {
  std::function<std::string()> now_text;      // "2025-03-01T14:05:09.123456"
  std::function<double()> monotonic_seconds;
  static TaskClock system();
};

// The registry. Every operation holds one lock for its whole work on the map and its records
// and does no input or output under it. Records are kept in creation order.
class TaskRegistry {
 public:
  explicit TaskRegistry(TaskClock clock = TaskClock::system());

  // Registers a "pending" task and returns its id (a version-4 UUID).
  std::string create_task(const std::string& task_type, const std::string& description, std::int64_t total_steps = 0);
  // Sets "progress" (stored as given, no clamping); "message" only when a non-empty one is
  // given; "current_step" when given. The status is not touched.
  void update_task_progress(const std::string& task_id, const Json& progress,
                            const std::optional<std::string>& message = std::nullopt,
                            std::optional<std::int64_t> current_step = std::nullopt);
  // Sets "status"; stamps "started_at" the first time "running" is set and "completed_at" every
  // time "completed" or "failed" is set; a non-empty error (cut to 500 code points) replaces the
  // previous one; a given result (an empty object counts) replaces the whole previous result.
  void update_task_status(const std::string& task_id, const std::string& status,
                          const std::optional<std::string>& error = std::nullopt,
                          const std::optional<Json>& result = std::nullopt);
  // Shallow merge of an object patch into "result" (a non-object result is started afresh).
  void update_task_result(const std::string& task_id, const std::optional<Json>& result_patch);
  // Registers a finished task kept from an earlier run (its record as get_task_status gave it),
  // aged from now; false, changing nothing, for a record without a text id or one registered.
  bool restore_task(const Json& record);
  // A copy of the record, or nullopt for an id that is not registered.
  std::optional<Json> get_task_status(const std::string& task_id) const;
  // Removes the tasks that finished ("completed" or "failed") more than an hour ago. Pending
  // and running tasks stay however old they are.
  void cleanup_old_tasks();
  // The clean-up, then one summary (id, type, description, status, progress, message,
  // created_at) per pending or running task, oldest first.
  Json list_active_tasks();
  // A mark of the finishes so far (each "completed" or "failed" set counts one), and the ids of
  // the tasks whose last finish came after `mark`, oldest first.
  std::uint64_t finish_mark() const;
  std::vector<std::string> finished_after(std::uint64_t mark) const;

  std::size_t size() const;

 private:
  struct Entry {
    Json record;
    std::optional<double> finished_at;  // monotonic time of the last "completed"/"failed"
    std::uint64_t finish = 0;           // the registry's count of finishes at its last one
  };
  Entry* find_locked(const std::string& task_id);

  TaskClock clock_;
  mutable std::mutex lock_;
  std::list<Entry> entries_;  // creation order
  std::uint64_t finishes_ = 0;
  std::unordered_map<std::string, std::list<Entry>::iterator> by_id_;
};

// The process's registry.
TaskRegistry& etl_task_tracker();

// The same operations on the process's registry.
std::string create_task(const std::string& task_type, const std::string& description, std::int64_t total_steps = 0);
void update_task_progress(const std::string& task_id, const Json& progress,
                          const std::optional<std::string>& message = std::nullopt,
                          std::optional<std::int64_t> current_step = std::nullopt);
void update_task_status(const std::string& task_id, const std::string& status,
                        const std::optional<std::string>& error = std::nullopt,
                        const std::optional<Json>& result = std::nullopt);
void update_task_result(const std::string& task_id, const std::optional<Json>& result_patch);
std::optional<Json> get_task_status(const std::string& task_id);
bool restore_task(const Json& record);
void cleanup_old_tasks();
Json list_active_tasks();
std::uint64_t finish_mark();
std::vector<std::string> finished_after(std::uint64_t mark);

}  // namespace vx::tasks
