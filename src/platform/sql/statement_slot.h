// The heavy slot a request's thread holds, as its statements see it. A thread that waits for a
// statement another thread is running (the same read, shared) needs no slot for the wait: it
// gives its slot back while it waits, and takes one again, queued like any request, before the
// next statement of its own. Without a holder nothing is given back or taken.
#pragma once

#include <chrono>
#include <functional>

namespace vx::sql {

class SlotHolder {
 public:
  virtual ~SlotHolder() = default;
  // The thread begins to wait for another's run: its slot goes back, and the wait counts among
  // its account's waiting requests until wait_over().
  virtual void lend() = 0;
  virtual void wait_over() = 0;
  // Before a statement of the thread's own: a slot again when lend() gave it back. Throws
  // sql::Error when none came (the queue was full or the wait ran out).
  virtual void reclaim() = 0;
};

// Makes `holder` the calling thread's while it lives.
class SlotHolderScope {
 public:
  explicit SlotHolderScope(SlotHolder& holder);
  ~SlotHolderScope();
  SlotHolderScope(const SlotHolderScope&) = delete;
  SlotHolderScope& operator=(const SlotHolderScope&) = delete;

 private:
  SlotHolder* previous_;
};

// The calling thread's holder, or null.
SlotHolder* slot_holder();
// reclaim() of the calling thread's holder, when it has one.
void reclaim_slot();

// While it lives, the calling thread's statements are short work (a read of a small dataset, a
// look-up in the catalogue), which is not held behind long statements: one that finds the
// engine's memory taken by others tries again soon rather than after one of them has ended.
class ShortWorkScope {
 public:
  ShortWorkScope();
  ~ShortWorkScope();
  ShortWorkScope(const ShortWorkScope&) = delete;
  ShortWorkScope& operator=(const ShortWorkScope&) = delete;

 private:
  bool previous_;
};
bool short_work();

// While it lives, the calling thread's work is background work that no request waits on (a
// dataset build or refresh): a statement, or a unit of work run through
// duckdb::Connection::run_again_short_of_memory, that falls short of the engine's memory while
// other work ran beside it runs again more often and after longer waits than a request's
// (memory_patience()). A wait to run again ends, and the failure stands, once `give_up` (when
// given) says so; it is asked every tenth of a second or so of the wait.
class BackgroundWorkScope {
 public:
  explicit BackgroundWorkScope(std::function<bool()> give_up = {});
  ~BackgroundWorkScope();
  BackgroundWorkScope(const BackgroundWorkScope&) = delete;
  BackgroundWorkScope& operator=(const BackgroundWorkScope&) = delete;

 private:
  friend bool background_work_given_up();
  std::function<bool()> give_up_;
  BackgroundWorkScope* previous_;
};
bool background_work();
// The give-up check of the calling thread's background scope says so (false without one).
bool background_work_given_up();

// How often, and how long each time, the calling thread's work short of the engine's memory runs
// again: a request's statement runs at most 6 times and waits at most a minute each time (and
// never past its time limit); background work runs at most 24 times and waits at most five
// minutes each time.
struct MemoryPatience {
  int most_runs;
  std::chrono::milliseconds longest_wait;
};
MemoryPatience memory_patience();

}  // namespace vx::sql
