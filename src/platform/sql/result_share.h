// What the results a thread reads may hold while a scope lives: every chunk a DuckDB result
// hands out is counted (its rows at the size they take once decoded) against the thread's
// share, and the read that would pass it fails with the scope's message (ErrorKind::TooLarge).
// What a scope counted goes back to the process-wide tally when it ends. Without a scope
// nothing is counted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vx::sql {

// What a statement's engine ran out of: its memory limit, or the room it may spill to.
enum class EngineBound { memory, spill };

class ResultShareScope {
 public:
  // A share of `bytes`. A scope inside another keeps counting against the outer one. The bound
  // messages, when given, replace the engine's own error for a statement that runs out of the
  // engine's memory or spill room (refuse_at_engine_bound).
  ResultShareScope(std::size_t bytes, std::string message, std::string memory_bound_message = {},
                   std::string spill_bound_message = {});
  ~ResultShareScope();
  ResultShareScope(const ResultShareScope&) = delete;
  ResultShareScope& operator=(const ResultShareScope&) = delete;

 private:
  bool outermost_ = false;
};

// While it lives, what the calling thread reads is not counted against its share: for reads
// that go on chunk by chunk into somewhere else (a file), which the thread never holds whole.
class UncountedReads {
 public:
  UncountedReads();
  ~UncountedReads();
  UncountedReads(const UncountedReads&) = delete;
  UncountedReads& operator=(const UncountedReads&) = delete;
};

// Counts `bytes` against the calling thread's share; past it, marks the share passed and throws
// Error(message, TooLarge). Nothing without a scope.
void charge_result(std::size_t bytes);
// Throws Error(TooLarge) with the scope's message (without a scope: "The result is too large"),
// for a read that stopped at its own bound, and marks the scope refused.
[[noreturn]] void refuse_result();
// A statement of the calling thread ran out of its engine's `bound`: with a scope that has a
// message for it, marks the scope refused at that bound and throws Error(message, TooLarge);
// otherwise returns (the engine's own error stands).
void refuse_at_engine_bound(EngineBound bound);
// The same for a bound the caller watches itself, with its own message naming it.
[[noreturn]] void refuse_at_bound(std::string message);
// A read of the calling thread's scope stopped at its own bound (or an engine's).
bool result_refused();
// The message of the engine bound the calling thread's scope was refused at ("" when none).
std::string refused_bound_message();
// The calling thread's share was passed inside its scope.
bool result_share_passed();
// What the calling thread's scope counted so far, and its share (0 without a scope).
std::size_t result_share_used();
std::size_t result_share_limit();
// What every live scope of the process counted together.
std::size_t results_held();

// How a read of the calling thread ended at a bound, for another thread whose read shared its
// run: the share passed, a read stopped at its own bound, or an engine bound (and its message).
struct ShareVerdict {
  bool passed = false;
  bool refused = false;
  std::optional<EngineBound> engine_bound;
  std::string bound_message;
  bool any() const { return passed || refused; }
};
ShareVerdict share_verdict();
// Marks the calling thread's scope as `verdict` says and throws Error(TooLarge) with the
// thread's own message for it (the engine's bound messages and the share's in its language).
// Returns when the verdict holds nothing.
void replay_share_verdict(const ShareVerdict& verdict);

}  // namespace vx::sql
