// The tasks a stop ended, kept across the restart: the stop writes their records beside the
// configuration (`stopped_tasks.json`), the next start puts them back into the registry, where
// their status answers "failed" with the stop's reason for the hour a finished task is kept,
// and removes the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vx::tasks {

inline constexpr const char* kStoppedTasksFile = "stopped_tasks.json";

// Adds the current records of `task_ids` (those registered) to the file; false when it could
// not be written.
bool keep_stopped_tasks(const std::vector<std::string>& task_ids);

// Registers the records of the file and removes it; the number registered.
std::size_t restore_stopped_tasks();

}  // namespace vx::tasks
