// The thread shares of result memory.
#include "platform/sql/result_share.h"

#include <atomic>

#include "platform/sql/error.h"

namespace vx::sql {
namespace {

// Counts result bytes in a thread-local record and in one process-wide atomic sum. The outermost
// scope on a thread fills the record, reads charge against it, and a charge past the limit or a
// refusal sets a flag and throws. The end of that scope takes the thread's bytes off the sum and
// clears the flags, so a verdict has to be taken while the scope lives. Replaying a verdict on
// another thread sets that thread's flags and prefers its own messages.
struct ThreadShare {
  bool active = false;
  bool passed = false;
  bool refused = false;
  std::size_t limit = 0;
  std::size_t used = 0;
  std::string message;
  std::string memory_bound, spill_bound;  // the engine bounds' messages ("" : the engine's own)
  std::string bound_refused;              // the message of the engine bound that was hit
  std::optional<EngineBound> engine_bound;  // which engine bound that was, if one
  int uncounted = 0;                      // live UncountedReads
};

ThreadShare& current() {
  thread_local ThreadShare s;
  return s;
}

std::atomic<std::size_t> held{0};

}  // namespace

ResultShareScope::ResultShareScope(std::size_t bytes, std::string message, std::string memory_bound_message,
                                   std::string spill_bound_message) {
  ThreadShare& s = current();
  if (s.active) return;
  outermost_ = true;
  // The number of live UncountedReads is carried over, here and in the destructor, because such a
  // guard may outlive either moment and still decrements at its end; from 0 it would reach -1.
  s = ThreadShare{true, false, false, bytes, 0, std::move(message), std::move(memory_bound_message),
                  std::move(spill_bound_message), {}, std::nullopt, s.uncounted};
}

ResultShareScope::~ResultShareScope() {
  if (!outermost_) return;
  ThreadShare& s = current();
  held.fetch_sub(s.used, std::memory_order_relaxed);
  const int uncounted = s.uncounted;
  s = ThreadShare{};
  s.uncounted = uncounted;
}

UncountedReads::UncountedReads() { ++current().uncounted; }
UncountedReads::~UncountedReads() { --current().uncounted; }

void charge_result(std::size_t bytes) {
  ThreadShare& s = current();
  if (!s.active || s.uncounted > 0) return;
  // Bytes are added before the check, so the charge that fails stays counted until the scope ends.
  // With a limit of 100 and 90 used, a charge of 10 passes and one of 20 throws, leaving 110.
  s.used += bytes;
  held.fetch_add(bytes, std::memory_order_relaxed);
  if (s.used > s.limit) {
    s.passed = true;
    throw Error(s.message, ErrorKind::TooLarge);
  }
}

void refuse_result() {
  ThreadShare& s = current();
  if (!s.active) throw Error("The result is too large", ErrorKind::TooLarge);
  s.refused = true;
  throw Error(s.message, ErrorKind::TooLarge);
}

void refuse_at_engine_bound(EngineBound bound) {
  ThreadShare& s = current();
  if (!s.active) return;
  const std::string& message = bound == EngineBound::memory ? s.memory_bound : s.spill_bound;
  if (message.empty()) return;
  s.engine_bound = bound;
  refuse_at_bound(message);
}

void refuse_at_bound(std::string message) {
  ThreadShare& s = current();
  if (s.active) {
    s.refused = true;
    s.bound_refused = message;
  }
  throw Error(std::move(message), ErrorKind::TooLarge);
}

bool result_refused() { return current().refused; }

std::string refused_bound_message() { return current().bound_refused; }

bool result_share_passed() { return current().passed; }
std::size_t result_share_used() { return current().used; }
std::size_t result_share_limit() { return current().active ? current().limit : 0; }
std::size_t results_held() { return held.load(std::memory_order_relaxed); }

ShareVerdict share_verdict() {
  const ThreadShare& s = current();
  return ShareVerdict{s.passed, s.refused, s.engine_bound, s.bound_refused};
}

void replay_share_verdict(const ShareVerdict& verdict) {
  ThreadShare& s = current();
  if (verdict.passed) {
    if (!s.active) throw Error("The result is too large", ErrorKind::TooLarge);
    s.passed = true;
    throw Error(s.message, ErrorKind::TooLarge);
  }
  if (!verdict.refused) return;
  // This returns when the thread has no scope or no message for that bound; the verdict's own
  // message is then used, and failing that the general refusal.
  if (verdict.engine_bound) refuse_at_engine_bound(*verdict.engine_bound);
  if (!verdict.bound_message.empty()) refuse_at_bound(verdict.bound_message);
  refuse_result();
}

}  // namespace vx::sql
