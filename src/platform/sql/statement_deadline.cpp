// The thread deadlines and their watcher.
#include "platform/sql/statement_deadline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/sql/error.h"

namespace vx::sql {
namespace {

using Clock = std::chrono::steady_clock;

struct ThreadDeadline {
  std::optional<Clock::time_point> deadline;
  std::string message;
  std::shared_ptr<const std::function<bool()>> gone;  // see CallerScope
  bool stopped_for_caller = false;                     // see take_caller_stopped()
};

ThreadDeadline& current() {
  thread_local ThreadDeadline d;
  return d;
}

constexpr auto kRepeat = std::chrono::milliseconds(200);
// How often a running statement's caller check is asked.
constexpr auto kCallerCheck = std::chrono::milliseconds(100);

// One watcher thread for the process, started on first use and leaked on purpose (threads may
// still end their watches during shutdown).
class Watcher {
 public:
  // `when` the deadline (max: none); `gone`, when given, asked until it says so or the watch ends.
  std::uint64_t add(Clock::time_point when, std::function<void()> interrupt,
                    std::shared_ptr<const std::function<bool()>> gone) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    const std::uint64_t id = ++next_id_;
    const Clock::time_point check_at = gone ? Clock::now() + kCallerCheck : Clock::time_point::max();
    entries_.emplace(id, Entry{when, std::move(interrupt), std::move(gone), check_at});
    // The watcher only needs waking when this entry is due before the time it waits for.
    if (std::min(when, check_at) < next_wake_) cv_.notify_all();
    return id;
  }

  void remove(std::uint64_t id) {
    // Holding the lock while interrupting makes sure no interrupt runs after the watch ended.
    std::lock_guard lock(mutex_);
    entries_.erase(id);
  }

 private:
  struct Entry {
    Clock::time_point when;
    std::function<void()> interrupt;
    std::shared_ptr<const std::function<bool()>> gone;
    Clock::time_point check_at;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Clock::time_point next = Clock::time_point::max();
      const Clock::time_point now = Clock::now();
      for (auto& [id, entry] : entries_) {
        if (entry.gone && entry.check_at <= now) {
          bool gone = false;
          try {
            gone = (*entry.gone)();
          } catch (...) {
          }
          // Gone: interrupted from now on as at a deadline; the check is not asked again.
          if (gone) {
            entry.when = now;
            entry.gone.reset();
            entry.check_at = Clock::time_point::max();
          } else {
            entry.check_at = now + kCallerCheck;
          }
        }
        if (entry.when <= now) {
          try {
            entry.interrupt();
          } catch (...) {
          }
          entry.when = now + kRepeat;
        }
        next = std::min({next, entry.when, entry.check_at});
      }
      next_wake_ = next;
      if (next == Clock::time_point::max()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, next);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 0;
  Clock::time_point next_wake_ = Clock::time_point::min();  // when the watcher wakes next
  bool started_ = false;
};

Watcher& watcher() {
  static auto* w = new Watcher;
  return *w;
}

}  // namespace

DeadlineScope::DeadlineScope(std::chrono::steady_clock::duration limit, std::string message) {
  ThreadDeadline& d = current();
  previous_deadline_ = d.deadline;
  previous_message_ = d.message;
  const Clock::time_point when = Clock::now() + limit;
  if (!d.deadline || when < *d.deadline) {
    d.deadline = when;
    d.message = std::move(message);
  }
}

DeadlineScope::~DeadlineScope() {
  ThreadDeadline& d = current();
  d.deadline = previous_deadline_;
  d.message = std::move(previous_message_);
}

bool deadline_passed() {
  const ThreadDeadline& d = current();
  return d.deadline && Clock::now() >= *d.deadline;
}

const std::string& deadline_message() { return current().message; }

std::optional<Clock::time_point> thread_deadline() { return current().deadline; }

void expire_deadline() {
  ThreadDeadline& d = current();
  if (d.deadline) d.deadline = std::min(*d.deadline, Clock::now());
}

void check_deadline() {
  if (deadline_passed()) throw Error(current().message, ErrorKind::TimedOut);
}

CallerScope::CallerScope(std::function<bool()> gone) : previous_(current().gone) {
  current().gone = std::make_shared<const std::function<bool()>>(std::move(gone));
}

CallerScope::~CallerScope() { current().gone = std::move(previous_); }

bool caller_gone() {
  const auto& gone = current().gone;
  return gone && *gone && (*gone)();
}

std::shared_ptr<const std::function<bool()>> caller_check() { return current().gone; }

void check_caller() {
  if (!caller_gone()) return;
  current().stopped_for_caller = true;
  throw Error("the caller has gone; the statement was not run", ErrorKind::Interrupted);
}

void note_caller_stopped() { current().stopped_for_caller = true; }

bool take_caller_stopped() { return std::exchange(current().stopped_for_caller, false); }

DeadlineWatch::DeadlineWatch(std::function<void()> interrupt) {
  check_deadline();
  check_caller();
  const ThreadDeadline& d = current();
  std::shared_ptr<const std::function<bool()>> gone = d.gone && *d.gone ? d.gone : nullptr;
  if (d.deadline || gone)
    id_ = watcher().add(d.deadline.value_or(Clock::time_point::max()), std::move(interrupt), std::move(gone));
}

DeadlineWatch::~DeadlineWatch() {
  if (id_ != 0) watcher().remove(id_);
}

}  // namespace vx::sql
