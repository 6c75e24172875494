// Numeric log levels and their names, as Python's logging numbers them.
#pragma once

#include <string>

namespace vx::log {

// Any other number is a level too; it prints as "Level <n>".
enum class Level : int { NOTSET = 0, DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "NOTSET", else "Level <n>".
std::string level_name(Level level);

}  // namespace vx::log
