// The log file, rotated weekly: at the local midnight that starts the chosen weekday the file
// is renamed to "<file>.<YYYY-MM-DD>" (the date the finished week began) and a new one is begun;
// only the newest `backup_count` dated files are kept. With a size limit, a record that would take
// the file past it rotates it first; a week rotated more than once names its later files
// "<file>.<YYYY-MM-DD>.000001", ".000002", ... in the order they were written.
#pragma once

#include "platform/log/handler.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vx::log {

class TimedRotatingFileHandler : public Handler {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `when` is "W0" (Monday) to "W6" (Sunday). The file is opened (appended to) at once; a
  // missing or unwritable file throws std::runtime_error with the system's reason, in Python's
  // "[Errno N] reason: 'path'" form. `clock` defaults to the system clock; tests inject their own.
  // `max_bytes` 0: no size limit.
  TimedRotatingFileHandler(std::filesystem::path file, std::string_view when = "W0", int backup_count = 5,
                           Clock clock = {}, std::uint64_t max_bytes = 0);
  ~TimedRotatingFileHandler() override;

  const std::filesystem::path& path() const noexcept { return path_; }
  // The instant of the next rotation.
  std::chrono::system_clock::time_point rollover_at() const;

  // The first local midnight at the start of `weekday` (0 = Monday) strictly after `t`.
  static std::chrono::system_clock::time_point next_rollover(std::chrono::system_clock::time_point t,
                                                             int weekday);

 protected:
  void emit(std::string_view lines) override;

 private:
  void open_file();
  void do_rollover(std::chrono::system_clock::time_point now);
  // Closes the file and renames it to the first free name of the week that began on `week_began`.
  void rotate_into(const std::string& week_began);
  void delete_old_files() const;

  std::filesystem::path path_;
  int weekday_;
  int backup_count_;
  Clock clock_;
  std::uint64_t max_bytes_;
  std::uint64_t size_ = 0;
  int fd_ = -1;
  std::chrono::system_clock::time_point rollover_at_;
};

}  // namespace vx::log
