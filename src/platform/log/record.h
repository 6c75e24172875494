// One log record: who logged what, at which level and when.
#pragma once

#include "platform/log/level.h"

#include <chrono>
#include <string>
#include <string_view>

namespace vx::log {

struct Record {
  std::string_view name;  // the logger's name; the logger outlives its records
  Level level = Level::NOTSET;
  std::string_view message;
  std::chrono::system_clock::time_point created;
};

}  // namespace vx::log
