// Background workers of registered tasks: a detached thread per task, with a guard that ends
// the task "failed" when a failure escapes the work, so that no task is left "pending" or
// "running" by a run that died.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx::tasks {

// Runs `work` on a new detached thread. A failure that escapes it marks `task_id` "failed"
// with the failure's message (`fallback` when it has none) and is written to the log.
void run_in_background(const std::string& task_id, std::function<void()> work,
                       std::string fallback = "Background task failed");

// While it lives, a stop does not wait for the work of `task_id` to end by itself: it calls `end`
// (under a lock, once), which asks the work to return soon, and the task reads as interrupted by
// the stop. For work that runs for minutes and that no stop need see finish, such as a health
// check's suite. `end` must not block.
class EndedAtStop {
 public:
  EndedAtStop(std::string task_id, std::function<void()> end);
  ~EndedAtStop();
  EndedAtStop(const EndedAtStop&) = delete;
  EndedAtStop& operator=(const EndedAtStop&) = delete;

 private:
  std::uint64_t key_;
};
// Calls the `end` of every EndedAtStop alive (those made later are ended as they are made); the
// ids of their tasks.
std::vector<std::string> end_work_for_stop();
// Work made from now on runs to its end again (a process that serves on after a stop: tests).
void resume_work_after_stop();

// Workers started by run_in_background that have not returned yet.
std::size_t background_workers_running();
// Waits until no such worker runs, at most `limit`; true when none runs.
bool wait_for_background_workers(std::chrono::milliseconds limit);

}  // namespace vx::tasks
