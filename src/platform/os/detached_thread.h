// Threads nobody joins, made detached from their start.
#pragma once

#include <functional>

namespace vx::os {

// Runs `work` on a new thread that is detached as it is made, so that the system frees it as it
// ends. A thread made joinable and detached afterwards (std::thread(...).detach()) may end while
// the detach still reads its record, which the ending thread frees then (glibc 2.36 segfaults in
// pthread_detach, on a busy machine, for threads that end at once). Throws std::system_error when
// no thread can be made, as std::thread does; a failure that escapes `work` ends the process.
void start_detached(std::function<void()> work);

}  // namespace vx::os
