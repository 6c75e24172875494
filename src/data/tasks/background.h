// Background workers of registered tasks: a detached thread per task, with a guard that ends
// the task "failed" when a failure escapes the work, so that no task is left "pending" or
// "running" by a run that died.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace vx::tasks {

// Runs `work` on a new detached thread. A failure that escapes it marks `task_id` "failed"
// with the failure's message (`fallback` when it has none) and is written to the log.
void run_in_background(const std::string& task_id, std::function<void()> work,
                       std::string fallback = "Background task failed");

// Workers started by run_in_background that have not returned yet.
std::size_t background_workers_running();
// Waits until no such worker runs, at most `limit`; true when none runs.
bool wait_for_background_workers(std::chrono::milliseconds limit);

}  // namespace vx::tasks
