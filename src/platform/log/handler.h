// Log handlers: where records are written. Each writes a record whole, under its own lock.
#pragma once

#include "platform/log/formatter.h"
#include "platform/log/record.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vx::log {

class Handler {
 public:
  Handler();
  virtual ~Handler() = default;
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  void set_formatter(std::shared_ptr<const Formatter> formatter);
  // Records below this level are skipped (NOTSET: none).
  void set_level(Level level) noexcept { level_ = level; }
  Level level() const noexcept { return level_; }

  // Formats the record and writes it with a line break under the handler's lock, so that lines
  // of concurrent threads never mix. A failure to write is swallowed: logging never fails
  // its caller.
  void handle(const Record& record) noexcept;

 protected:
  // Writes one formatted line (line break included); called under the lock. May throw.
  virtual void emit(std::string_view line) = 0;

 private:
  std::mutex mutex_;
  std::shared_ptr<const Formatter> formatter_;
  Level level_ = Level::NOTSET;
};

// Writes records to an open file descriptor (the console), one write per record. The
// descriptor stays owned by the caller.
class StreamHandler : public Handler {
 public:
  explicit StreamHandler(int fd) : fd_(fd) {}
  int fd() const noexcept { return fd_; }

 protected:
  void emit(std::string_view line) override;

 private:
  int fd_;
};

// Writes all of `data` to `fd`, retrying after interruptions and short writes. Throws
// std::system_error on failure.
void write_all(int fd, std::string_view data);

}  // namespace vx::log
