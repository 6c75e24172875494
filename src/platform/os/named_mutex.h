// One process-wide mutex per name, for guarding load-change-save cycles of one file.
#pragma once

#include <mutex>
#include <string>

namespace vx::os {

// The mutex of `name`; the same object for the life of the process.
std::mutex& named_mutex(const std::string& name);

}  // namespace vx::os
