// Internal: lays out decimal digits of a float the way CPython's float formatting does.
#pragma once

#include <string>
#include <string_view>

namespace vx::py::detail {

// Significant digits of |x| (no trailing zeros, "0" for zero) and the position of the
// decimal point: |x| = 0.<digits> * 10**decpt.
struct Digits {
  std::string digits;
  int decpt = 1;
};

// x printed with std::to_chars in `fmt` with `precision` (exact value, rounded half-even;
// independent of the C locale).
std::string to_chars_text(double x, bool scientific, int precision);

// Shortest digits that read back to x (finite x).
Digits shortest_digits(double x);

// x correctly rounded (half-even on the exact value) to `significant` digits (finite x).
Digits rounded_digits(double x, int significant);

// CPython's layout of digits for the modes 'r' (repr) and 'g' (general), with its flags:
// alternate form keeps trailing zeros and the point, add_dot_0 makes integers end in ".0"
// and moves the switch to exponent notation one digit earlier for 'g'.
void layout_digits(std::string& out, bool negative, const Digits& d, char mode, int precision,
                   bool alternate, bool add_dot_0, bool upper);

}  // namespace vx::py::detail
