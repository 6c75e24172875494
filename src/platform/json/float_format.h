// Python's repr() digits of a float, written into a caller's buffer (used by dumps on its hot path).
#pragma once

namespace vx::json::detail {

// Room the writer needs at out: a repr is at most 24 characters, but its fixed-size copies
// may touch bytes past the end it returns.
inline constexpr int kFloatReprMax = 48;

// Writes Python's repr() of a finite value at out (room for kFloatReprMax chars) and returns
// the end of what was written; the bytes after that end are left undefined.
char* write_float_repr(char* out, double value);

}  // namespace vx::json::detail
