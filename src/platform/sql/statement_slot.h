// The heavy slot a request's thread holds, as its statements see it. A thread that waits for a
// statement another thread is running (the same read, shared) needs no slot for the wait: it
// gives its slot back while it waits, and takes one again, queued like any request, before the
// next statement of its own. Without a holder nothing is given back or taken.
#pragma once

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

}  // namespace vx::sql
