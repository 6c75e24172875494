// Numeric log levels and their names, as Python's logging numbers them.
#include "platform/log/level.h"

namespace vx::log {

std::string level_name(Level level) {
  switch (level) {
    case Level::NOTSET: return "NOTSET";
    case Level::DEBUG: return "DEBUG";
    case Level::INFO: return "INFO";
    case Level::WARNING: return "WARNING";
    case Level::ERROR: return "ERROR";
    case Level::CRITICAL: return "CRITICAL";
  }
  return "Level " + std::to_string(static_cast<int>(level));
}

}  // namespace vx::log
