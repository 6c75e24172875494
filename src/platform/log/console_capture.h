// Capture of the process's standard output and standard error (descriptors 1 and 2) into two
// sinks, line by line, so that everything printed by this code, by libraries and by C stdio ends
// up as log records.
#pragma once

#include "platform/log/stream_to_logger.h"

#include <atomic>
#include <string>
#include <thread>

namespace vx::log {

class ConsoleCapture {
 public:
  // Replaces descriptors 1 and 2 by pipes that one thread reads. Complete lines are passed on as
  // they arrive; a line still open is passed on when it grows beyond kMaxOpenLine bytes or when
  // the capture stops. C stdio's stdout is switched to line buffering so that printf'd lines
  // arrive without waiting for a full buffer. Throws std::system_error when the pipes cannot be
  // set up (nothing is changed then).
  ConsoleCapture(StreamToLogger& out, StreamToLogger& err);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Flushes C and C++ stdio, puts the original descriptors 1 and 2 back, logs what is still in
  // the pipes (an unfinished last line included) and joins the thread. Idempotent.
  void stop();

  // Descriptors of the console as it was before the capture (owned by this object, kept open
  // after stop() because handlers may still write to them).
  int saved_stdout() const noexcept { return saved_[0]; }
  int saved_stderr() const noexcept { return saved_[1]; }

  static constexpr std::size_t kMaxOpenLine = 1 << 20;

 private:
  struct Stream {
    StreamToLogger* sink;
    int read_fd = -1;
    std::string pending;
    bool open = true;
  };
  void run();
  bool drain(Stream& s);  // false at end of file
  void pass_lines(Stream& s, bool all);

  Stream streams_[2];
  int saved_[2] = {-1, -1};
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace vx::log
