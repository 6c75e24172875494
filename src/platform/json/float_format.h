// Python's repr() digits of a float, written into a caller's buffer (used by dumps on its hot path).
#pragma once

namespace vx::json::detail {

// Room a finite float's repr may take.
inline constexpr int kFloatReprMax = 32;

// Writes Python's repr() of a finite value at out (room for kFloatReprMax chars) and returns
// the end of what was written.
char* write_float_repr(char* out, double value);

}  // namespace vx::json::detail
