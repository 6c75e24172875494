// A text sink that logs every line written to it: what standard output and standard error
// become once the console is captured.
#pragma once

#include "platform/log/level.h"
#include "platform/log/logger.h"

#include <string_view>

namespace vx::log {

class StreamToLogger {
 public:
  StreamToLogger(Logger& logger, Level level) : logger(logger), level(level) {}

  // One chunk as a program writes it: trailing white space of the chunk is removed, the rest is
  // split at line boundaries (LF, CR, CR LF and the other separators Python's splitlines knows)
  // and each line, its trailing white space removed, is logged at `level`. A chunk of white
  // space only logs nothing; an empty line between two others logs an empty message. Never
  // fails: lines that cannot be logged are dropped.
  void write(std::string_view chunk) noexcept;
  void flush() noexcept {}

  Logger& logger;
  Level level;
};

}  // namespace vx::log
