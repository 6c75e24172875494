// The calling thread's slot holder.
#include "platform/sql/statement_slot.h"

namespace vx::sql {
namespace {

SlotHolder*& current() {
  thread_local SlotHolder* holder = nullptr;
  return holder;
}

}  // namespace

SlotHolderScope::SlotHolderScope(SlotHolder& holder) : previous_(current()) { current() = &holder; }
SlotHolderScope::~SlotHolderScope() { current() = previous_; }

SlotHolder* slot_holder() { return current(); }

namespace {
bool& short_flag() {
  thread_local bool on = false;
  return on;
}
}  // namespace

ShortWorkScope::ShortWorkScope() : previous_(short_flag()) { short_flag() = true; }
ShortWorkScope::~ShortWorkScope() { short_flag() = previous_; }
bool short_work() { return short_flag(); }

void reclaim_slot() {
  if (SlotHolder* h = current()) h->reclaim();
}

}  // namespace vx::sql
