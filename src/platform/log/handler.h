// Log handlers: where records are written. Each writes a record whole, under its own lock.
#pragma once

#include "platform/log/formatter.h"
#include "platform/log/record.h"

#include <condition_variable>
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

  // Formats the record and writes it with a line break, so that lines of concurrent threads
  // never mix. A failure to write is swallowed: logging never fails its caller.
  void handle(const Record& record) noexcept;

 protected:
  // Lines in batches: a record is queued under the lock, and the thread that finds no write
  // under way writes what is queued, then what was queued meanwhile, outside the lock; the
  // others go on at once. Lines keep their order, and a thread logging alone writes its line
  // before handle() returns. Threads logging at once wait only while a megabyte is queued.
  struct Batched {};
  explicit Handler(Batched);

  // Writes one formatted line (line break included), or for a batched handler one or more
  // lines; calls never overlap. May throw.
  virtual void emit(std::string_view lines) = 0;

 private:
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;

  std::mutex mutex_;
  std::shared_ptr<const Formatter> formatter_;
  Level level_ = Level::NOTSET;
  const bool batched_ = false;
  bool writing_ = false;         // a thread is writing a batch
  std::string queued_;           // lines waiting for that thread
  std::condition_variable room_;  // queued_ has room again
};

// Writes records to an open file descriptor (the console), batched. The descriptor stays owned
// by the caller.
class StreamHandler : public Handler {
 public:
  explicit StreamHandler(int fd) : Handler(Batched{}), fd_(fd) {}
  int fd() const noexcept { return fd_; }

 protected:
  void emit(std::string_view lines) override;

 private:
  int fd_;
};

// Writes all of `data` to `fd`, retrying after interruptions and short writes. Throws
// std::system_error on failure.
void write_all(int fd, std::string_view data);

}  // namespace vx::log
