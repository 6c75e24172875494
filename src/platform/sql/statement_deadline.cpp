// The thread deadlines and their watcher.
#include "platform/sql/statement_deadline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "platform/sql/error.h"

namespace vx::sql {
namespace {

using Clock = std::chrono::steady_clock;

struct ThreadDeadline {
  std::optional<Clock::time_point> deadline;
  std::string message;
};

ThreadDeadline& current() {
  thread_local ThreadDeadline d;
  return d;
}

constexpr auto kRepeat = std::chrono::milliseconds(200);

// One watcher thread for the process, started on first use and leaked on purpose (threads may
// still end their watches during shutdown).
class Watcher {
 public:
  std::uint64_t add(Clock::time_point when, std::function<void()> interrupt) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    const std::uint64_t id = ++next_id_;
    entries_.emplace(id, Entry{when, std::move(interrupt)});
    // The watcher only needs waking when this deadline comes before the one it waits for.
    if (when < next_wake_) cv_.notify_all();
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
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Clock::time_point next = Clock::time_point::max();
      const Clock::time_point now = Clock::now();
      for (auto& [id, entry] : entries_) {
        if (entry.when <= now) {
          try {
            entry.interrupt();
          } catch (...) {
          }
          entry.when = now + kRepeat;
        }
        if (entry.when < next) next = entry.when;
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

DeadlineWatch::DeadlineWatch(std::function<void()> interrupt) {
  check_deadline();
  const ThreadDeadline& d = current();
  if (d.deadline) id_ = watcher().add(*d.deadline, std::move(interrupt));
}

DeadlineWatch::~DeadlineWatch() {
  if (id_ != 0) watcher().remove(id_);
}

}  // namespace vx::sql
