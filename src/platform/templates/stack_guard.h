// Internal: a check that the calling thread still has stack to spare. Parsing and rendering
// recurse with the template's nesting; besides the fixed nesting bounds, this turns a thread
// whose stack is smaller than the work (a small worker stack, a sanitizer build) into a clear
// TemplateError instead of a crash.
#pragma once

#include <cstddef>

namespace vx::templates::detail {

// Stack kept free below the deepest point a check allows: what the code between two checks
// (filters, printing nested values) may use at most.
inline constexpr std::size_t kStackReserve = 192 * 1024;

// The lowest address the current thread's stack may reach at a check; nullptr when unknown.
const char* stack_limit();
[[noreturn]] void stack_exhausted();

// Constant-initialised, so that a check costs one thread-local load and a compare; filled on a
// thread's first check (address 1 when the bounds cannot be read: no check then).
inline thread_local const char* tls_stack_limit = nullptr;

inline void check_stack() {
  const char* limit = tls_stack_limit;
  if (!limit) {
    limit = stack_limit();
    if (!limit) limit = reinterpret_cast<const char*>(1);
    tls_stack_limit = limit;
  }
  char here;
  if (&here < limit) stack_exhausted();
}

}  // namespace vx::templates::detail
