// The work that runs on each database, a database had to a thread's self, and the release once
// a database's work has gone quiet.
//
// The state of every database's gate is kept under one lock of the process: work begins and
// ends under it (a few counters), and the watcher that runs the quiet releases waits on it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sql/duckdb_detail.h"

namespace vx::sql::duckdb::detail {
namespace {

using Clock = std::chrono::steady_clock;

struct Gates {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t waiters = 0;       // threads waiting on `changed` for a gate
  bool watcher_started = false;
  bool watcher_idle = false;     // the watcher waits with nothing due: an end of work wakes it
  std::uint64_t ends = 0;        // times a database's work went quiet
  std::vector<std::weak_ptr<DatabaseState>> watched;  // the databases with a quiet release

  // Runs each database's release once its work has stayed quiet long enough. The databases are
  // looked at under the lock; a release runs outside it. Asleep, the watcher wakes at the earliest
  // release due (a database's work that goes quiet later is due later, the quiet time being the
  // same), or, with none due, at the next end of work.
  void watch() {
    std::unique_lock held(lock);
    for (;;) {
      std::vector<std::shared_ptr<DatabaseState>> seen;  // let go outside the lock
      std::shared_ptr<DatabaseState> due;
      Clock::time_point next = Clock::time_point::max();
      const Clock::time_point now = Clock::now();
      std::erase_if(watched, [](const std::weak_ptr<DatabaseState>& w) { return w.expired(); });
      for (const std::weak_ptr<DatabaseState>& w : watched) {
        std::shared_ptr<DatabaseState> database = w.lock();
        if (!database) continue;
        seen.push_back(database);
        WorkGate& g = database->gate;
        if (!g.on_quiet || g.running > 0 || g.begun == g.quiet_seen) continue;
        const Clock::time_point at = g.quiet_since + g.quiet_after;
        if (at <= now) {
          due = database;
          break;
        }
        next = std::min(next, at);
      }
      if (due) {
        due->gate.quiet_seen = due->gate.begun;
        const std::function<void()> release = due->gate.on_quiet;
        held.unlock();
        try {
          release();
        } catch (...) {
        }
        due.reset();
        seen.clear();
        held.lock();
        continue;
      }
      // An end of work while the lock was let go may have made a database due: looked at again.
      const std::uint64_t ends_then = ends;
      held.unlock();
      seen.clear();
      held.lock();
      if (ends != ends_then) continue;
      watcher_idle = next == Clock::time_point::max();
      if (watcher_idle)
        changed.wait(held);
      else
        changed.wait_until(held, next);
      watcher_idle = false;
    }
  }
};

// Never destroyed: its thread, and threads that end work at exit, may outlive static destructors.
Gates& gates() {
  static Gates* g = new Gates;
  return *g;
}

}  // namespace

std::shared_ptr<void> begin_work(const std::shared_ptr<DatabaseState>& database) {
  Gates& all = gates();
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock held(all.lock);
  WorkGate& g = database->gate;
  const bool holds_work = g.by_thread.contains(me);
  // Work of a thread that already has some under way goes on: holding it back would only keep
  // the database busy longer.
  if (g.alone != me && !holds_work && (g.alone != std::thread::id() || g.wanting > 0)) {
    ++all.waiters;
    all.changed.wait(held, [&] { return g.alone == std::thread::id() && g.wanting == 0; });
    --all.waiters;
  }
  ++g.running;
  ++g.by_thread[me];
  if (g.alone != me) ++g.begun;
  return std::shared_ptr<void>(nullptr, [database, me](void*) {
    Gates& all = gates();
    std::lock_guard held(all.lock);
    WorkGate& g = database->gate;
    if (auto it = g.by_thread.find(me); it != g.by_thread.end() && --it->second == 0) g.by_thread.erase(it);
    if (g.running > 0 && --g.running == 0) {
      g.quiet_since = Clock::now();
      ++all.ends;
      if (all.waiters > 0 || all.watcher_idle) all.changed.notify_all();
    }
  });
}

bool run_alone(const std::shared_ptr<DatabaseState>& database, std::chrono::milliseconds patience,
               const std::function<void()>& work) {
  Gates& all = gates();
  const std::thread::id me = std::this_thread::get_id();
  {
    std::unique_lock held(all.lock);
    WorkGate& g = database->gate;
    ++g.wanting;
    ++all.waiters;
    const bool free = all.changed.wait_until(held, Clock::now() + patience,
                                             [&] { return g.running == 0 && g.alone == std::thread::id(); });
    --all.waiters;
    --g.wanting;
    if (!free) {
      // The work held back while it waited goes on.
      all.changed.notify_all();
      return false;
    }
    g.alone = me;
  }
  struct LetGo {
    Gates& all;
    WorkGate& g;
    ~LetGo() {
      {
        std::lock_guard held(all.lock);
        g.alone = std::thread::id();
      }
      all.changed.notify_all();
    }
  } let_go{all, database->gate};
  work();
  return true;
}

void when_quiet(const std::shared_ptr<DatabaseState>& database, std::chrono::milliseconds after,
                std::function<void()> release) {
  Gates& all = gates();
  std::lock_guard held(all.lock);
  WorkGate& g = database->gate;
  const bool watched = static_cast<bool>(g.on_quiet);
  g.on_quiet = std::move(release);
  g.quiet_after = after;
  if (!watched) all.watched.push_back(database);
  if (!all.watcher_started) {
    all.watcher_started = true;
    std::thread([&all] { all.watch(); }).detach();
  }
  all.changed.notify_all();
}

}  // namespace vx::sql::duckdb::detail
