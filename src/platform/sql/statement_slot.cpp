// The calling thread's slot holder.
#include "platform/sql/statement_slot.h"

#include <utility>

namespace vx::sql {
namespace {

// Keeps a slot holder, a short-work flag and a background scope for the calling thread in
// thread-local storage. The scope classes save the previous setting and put it back when
// destroyed, so nested scopes must end in reverse order, on the thread that opened them. A newly
// started thread inherits none of these settings.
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

namespace {
BackgroundWorkScope*& background_scope() {
  thread_local BackgroundWorkScope* scope = nullptr;
  return scope;
}
}  // namespace

BackgroundWorkScope::BackgroundWorkScope(std::function<bool()> give_up)
    : give_up_(std::move(give_up)), previous_(background_scope()) {
  background_scope() = this;
}
BackgroundWorkScope::~BackgroundWorkScope() { background_scope() = previous_; }
bool background_work() { return background_scope() != nullptr; }

// Walks from the innermost scope outwards and stops at the first check that says yes; a scope
// without a check is passed over.
bool background_work_given_up() {
  // An outer scope's check holds inside an inner one too.
  for (BackgroundWorkScope* scope = background_scope(); scope; scope = scope->previous_)
    if (scope->give_up_ && scope->give_up_()) return true;
  return false;
}

MemoryPatience memory_patience() {
  if (background_work()) return {24, std::chrono::minutes(5)};
  return {6, std::chrono::minutes(1)};
}

void reclaim_slot() {
  if (SlotHolder* h = current()) h->reclaim();
}

}  // namespace vx::sql
