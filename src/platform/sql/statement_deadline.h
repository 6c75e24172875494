// A time limit for the statements a thread runs while a scope lives: a watcher thread interrupts
// every statement of that thread still running at the deadline, and statements started after it
// fail at once, all with the scope's message (sql::ErrorKind::TimedOut).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vx::sql {

class DeadlineScope {
 public:
  // `limit` from now. A scope inside another keeps the earlier of the two deadlines.
  DeadlineScope(std::chrono::steady_clock::duration limit, std::string message);
  ~DeadlineScope();
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> previous_deadline_;
  std::string previous_message_;
};

// Throws Error(message, TimedOut) when the calling thread's deadline has passed.
void check_deadline();
// The calling thread's deadline has passed.
bool deadline_passed();
// The message of the calling thread's scope ("" without one).
const std::string& deadline_message();
// The calling thread's deadline, if it has one.
std::optional<std::chrono::steady_clock::time_point> thread_deadline();
// Ends the calling thread's time now, when it has a deadline: for a thread whose statement was
// shared with one that ran out of its time, so that it answers as if its own had.
void expire_deadline();

// While it lives and the calling thread has a deadline, `interrupt` is called (on the watcher's
// thread) once the deadline passes, and again every few hundred milliseconds until the watch
// ends, so that an interrupt arriving between two steps of an engine is not lost. The
// constructor calls check_deadline() first.
class DeadlineWatch {
 public:
  explicit DeadlineWatch(std::function<void()> interrupt);
  ~DeadlineWatch();
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

 private:
  std::uint64_t id_ = 0;
};

}  // namespace vx::sql
