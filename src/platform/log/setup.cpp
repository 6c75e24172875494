// Start-up configuration of the application log and the console capture.
#include "platform/log/setup.h"

#include "platform/log/escape.h"

#include "platform/log/console_capture.h"
#include "platform/log/logger.h"
#include "platform/py/errors.h"
#include "platform/log/stream_to_logger.h"
#include "platform/os/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::log {

namespace fs = std::filesystem;

namespace {

// VEXORANT_LOG_MAX_MB: the size at which the log file rotates (whole MiB, default 100; 0, an
// unreadable or a negative value gives the default).
std::uint64_t log_max_bytes() { return os::env_megabytes("VEXORANT_LOG_MAX_MB", 100); }

struct State {
  std::mutex mutex;
  bool done = false;
  LogSetup setup;
  StreamToLogger out{get_logger("STDOUT"), Level::INFO};
  StreamToLogger err{get_logger("STDERR"), Level::ERROR};
  std::unique_ptr<ConsoleCapture> capture;
  std::atomic<bool> captured{false};
};

State& state() {
  static State* s = new State;  // never destroyed: printing threads may outlive main
  return *s;
}

void write_line(int fd, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  try {
    write_all(fd, text);
  } catch (...) {
  }
}

// os.makedirs: missing parents first, then the directory; errors in Python's wording.
void make_dirs(const fs::path& dir, mode_t mode = 0777) {
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir && !fs::exists(parent)) make_dirs(parent);
  if (::mkdir(dir.c_str(), mode) != 0) {
    int e = errno;
    throw std::runtime_error(py::errno_message(e, dir.string()));
  }
}

// The log folder and the files in it (the rotated ones too) for the server's account alone; a
// folder from an older run is tightened as well.
void owner_only(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  ::chmod(dir.c_str(), 0700);
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec)) ::chmod(entry.path().c_str(), 0600);
}

}  // namespace

const LogSetup& setup_logging(const fs::path& base_dir, bool is_production) {
  State& st = state();
  std::lock_guard lock(st.mutex);
  if (st.done) return st.setup;
  st.done = true;
  LogSetup& s = st.setup;
  auto debug = [&](const std::string& line) {
    if (!is_production) write_line(STDOUT_FILENO, line);
  };

  s.LOG_DIR = base_dir / "logs";
  std::error_code ec;
  if (!fs::exists(s.LOG_DIR, ec)) {
    try {
      make_dirs(s.LOG_DIR, 0700);
      debug("DEBUG: Created LOG_DIR=" + s.LOG_DIR.string());
    } catch (const std::exception& e) {
      debug(std::string("DEBUG: Failed to create LOG_DIR: ") + e.what());
    }
  }
  owner_only(s.LOG_DIR);
  s.LOG_FILE = s.LOG_DIR / "app.log";
  debug("DEBUG: LOG_FILE=" + s.LOG_FILE.string());

  s.original_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);

  try {
    auto file = std::make_shared<TimedRotatingFileHandler>(s.LOG_FILE, "W0", 5, TimedRotatingFileHandler::Clock{},
                                                           log_max_bytes());
    if (s.original_stdout < 0) throw std::runtime_error(py::errno_message(errno));
    auto console = std::make_shared<StreamHandler>(s.original_stdout);
    auto formatter = std::make_shared<const Formatter>(kLineFormat, kDateFormat);
    file->set_formatter(formatter);
    console->set_formatter(formatter);
    Logger& root = root_logger();
    root.set_level(Level::INFO);
    root.add_handler(file);
    root.add_handler(console);
    s._log_handler = std::move(file);
    s.console_handler = std::move(console);
    debug("DEBUG: Logging configured.");
  } catch (const std::exception& e) {
    debug(std::string("DEBUG: Logging configuration failed: ") + e.what());
  }

  try {
    st.capture = std::make_unique<ConsoleCapture>(st.out, st.err);
    st.captured.store(true);
    std::atexit([] { shutdown(); });
  } catch (const std::exception& e) {
    debug(std::string("DEBUG: Console capture failed: ") + e.what());
  }
  return s;
}

// One printed message is one record: the capture splits at line feeds, so any line feed or
// other control character inside the message is written as its visible escape.
void print(std::string_view line) {
  State& st = state();
  std::string chunk = escape_controls(line);
  if (st.captured.load()) {
    chunk.push_back('\n');
    st.out.write(chunk);
  } else {
    write_line(STDOUT_FILENO, chunk);
  }
}

void print_error(std::string_view line) {
  State& st = state();
  std::string chunk = escape_controls(line);
  if (st.captured.load()) {
    chunk.push_back('\n');
    st.err.write(chunk);
  } else {
    write_line(STDERR_FILENO, chunk);
  }
}

void shutdown() {
  State& st = state();
  std::lock_guard lock(st.mutex);
  st.captured.store(false);
  if (st.capture) st.capture->stop();
}

}  // namespace vx::log
