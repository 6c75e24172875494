// The application log as start-up configures it: `app.log` in the `logs` directory under the
// base directory (weekly rotation, five dated files) and the console, both with one line
// format, and standard output and standard error captured into it line by line.
#pragma once

#include "platform/log/handler.h"
#include "platform/log/timed_rotating_file_handler.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace vx::log {

struct LogSetup {
  std::filesystem::path LOG_DIR;   // base directory / "logs"
  std::filesystem::path LOG_FILE;  // LOG_DIR / "app.log"
  int original_stdout = -1;        // the console before the capture; the console handler writes here
  std::shared_ptr<TimedRotatingFileHandler> _log_handler;  // null when configuration failed
  std::shared_ptr<StreamHandler> console_handler;
};

// Runs the start-up steps once per process, in order: create LOG_DIR when missing, configure the
// root logger (INFO; file handler, then console handler) and capture descriptors 1 and 2 into
// the loggers "STDOUT" (INFO) and "STDERR" (ERROR). Nothing here stops start-up: failures are
// reported by the "DEBUG: " console lines, which are printed only outside production. A second
// call returns the first result unchanged.
const LogSetup& setup_logging(const std::filesystem::path& base_dir, bool is_production);

// Prints one line on standard output: once captured, it becomes one INFO record at once (on
// the calling thread); before, it goes straight to descriptor 1.
void print(std::string_view line);
// The same on standard error (ERROR records once captured).
void print_error(std::string_view line);

// Ends the capture: descriptors 1 and 2 are the console again, everything still in the pipes is
// logged and the reader thread is joined. Handlers stay in place. Idempotent; also run at exit.
void shutdown();

}  // namespace vx::log
