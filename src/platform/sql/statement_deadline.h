// A time limit for the statements a thread runs while a scope lives: a watcher thread interrupts
// every statement of that thread still running at the deadline, and statements started after it
// fail at once, all with the scope's message (sql::ErrorKind::TimedOut).
//
// The same watcher ends the statements of work whose caller has gone (a request whose client
// closed its connection): while a CallerScope lives, the thread's statements are interrupted
// once its check says so, and statements started after that fail at once
// (sql::ErrorKind::Interrupted).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

// While it lives, `gone` tells whether the one the calling thread works for is still there: it is
// asked every tenth of a second or so while a statement of the thread runs (on the watcher's
// thread, so it must not wait), and before each statement starts. A scope inside another
// replaces it for its time (a run others wait for may outlive its own caller).
class CallerScope {
 public:
  explicit CallerScope(std::function<bool()> gone);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  std::shared_ptr<const std::function<bool()>> previous_;
};

// The calling thread's caller has gone (false without a CallerScope).
bool caller_gone();
// The calling thread's check as it stands now (null without one), for a scope that extends it.
std::shared_ptr<const std::function<bool()>> caller_check();
// Throws Error(Interrupted) when the calling thread's caller has gone.
void check_caller();
// A statement of the calling thread ended by the interrupt of its gone caller says so; whether
// one did (or was not begun, check_caller()) since the last call, which clears it.
void note_caller_stopped();
bool take_caller_stopped();

// While it lives and the calling thread has a deadline, `interrupt` is called (on the watcher's
// thread) once the deadline passes, and again every few hundred milliseconds until the watch
// ends, so that an interrupt arriving between two steps of an engine is not lost. With a caller
// check, `interrupt` is called the same way once the caller has gone. The constructor calls
// check_deadline() and check_caller() first.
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
