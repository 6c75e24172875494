// What the results a thread reads may hold while a scope lives: every chunk a DuckDB result
// hands out is counted (its rows at the size they take once decoded) against the thread's
// share, and the read that would pass it fails with the scope's message (ErrorKind::TooLarge).
// What a scope counted goes back to the process-wide tally when it ends. Without a scope
// nothing is counted.
#pragma once

#include <cstddef>
#include <string>

namespace vx::sql {

class ResultShareScope {
 public:
  // A share of `bytes`. A scope inside another keeps counting against the outer one.
  ResultShareScope(std::size_t bytes, std::string message);
  ~ResultShareScope();
  ResultShareScope(const ResultShareScope&) = delete;
  ResultShareScope& operator=(const ResultShareScope&) = delete;

 private:
  bool outermost_ = false;
};

// Counts `bytes` against the calling thread's share; past it, marks the share passed and throws
// Error(message, TooLarge). Nothing without a scope.
void charge_result(std::size_t bytes);
// Throws Error(TooLarge) with the scope's message (without a scope: "The result is too large"),
// for a read that stopped at its own bound, and marks the scope refused.
[[noreturn]] void refuse_result();
// A read of the calling thread's scope stopped at its own bound.
bool result_refused();
// The calling thread's share was passed inside its scope.
bool result_share_passed();
// What the calling thread's scope counted so far, and its share (0 without a scope).
std::size_t result_share_used();
std::size_t result_share_limit();
// What every live scope of the process counted together.
std::size_t results_held();

}  // namespace vx::sql
