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

void reclaim_slot() {
  if (SlotHolder* h = current()) h->reclaim();
}

}  // namespace vx::sql
