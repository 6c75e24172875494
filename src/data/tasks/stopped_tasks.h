// The tasks that ended at a stop, kept across the restart: those the stop ended, and those that
// completed or failed while it waited. The stop writes their records beside the configuration
// (`stopped_tasks.json`), the next start puts them back into the registry, where their status
// answers as it was (those the stop ended "failed" with the stop's reason) for the hour a
// finished task is kept, and removes the file. A task killed with its server (no stop ran) is told the same way: while
// its worker runs, a note of it lies in DataSet/running_tasks/, and the next start puts each note
// it finds back as "failed" with kInterruptedByEnd.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vx::tasks {

inline constexpr const char* kStoppedTasksFile = "stopped_tasks.json";
// The error of a task whose server ended while it ran.
inline constexpr const char* kInterruptedByEnd = "interrupted: the server ended while the task ran";

// Adds the current records of `task_ids` (those registered) to the file; false when it could
// not be written.
bool keep_stopped_tasks(const std::vector<std::string>& task_ids);

// Registers the records of the file and removes it; the number registered.
std::size_t restore_stopped_tasks();

// The note of a task whose worker starts now, and its removal when the worker ends. The note is
// a lasting effect (os::EffectRefused when the thread's gate is closed); other write failures
// leave the task without a note.
void note_task_running(const std::string& task_id);
void note_task_ended(const std::string& task_id);
// Registers every note left by an earlier run, as "failed" with kInterruptedByEnd (a task the
// registry holds already, a stopped one put back before, keeps its record), and removes the
// notes; the number registered.
std::size_t restore_interrupted_tasks();

}  // namespace vx::tasks
