// Python's number semantics: float repr, int()/float() of text, round().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::py {

// repr()/str() of a float: shortest text that reads back to the same double, scientific when
// the decimal exponent is below -4 or at least 16 ("0.1", "2.0", "1e+16", "1e-05", "-0.0",
// "nan", "inf", "-inf"). A NaN prints "nan" whatever its sign bit.
std::string float_str(double value);

// int(text): surrounding Unicode white space, one optional sign, decimal digits (any Unicode
// decimal digit counts, as in Python) with single underscores between digits.
// Throws ValueError "invalid literal for int() with base 10: '<repr>'" and OverflowError when
// the value does not fit an int64.
std::int64_t parse_int(std::string_view text);

// float(text): white space, sign, digits with underscores between digits, optional fraction
// and exponent, or inf / infinity / nan in any letter case. Too large values give inf, too
// small ones zero, as in Python. Throws ValueError "could not convert string to float: '<repr>'".
double parse_float(std::string_view text);

// Whether `s` is, as a whole, [digits][.digits][e[sign]digits] with at least one mantissa digit
// (ASCII digits only, no sign, no white space, no underscores).
bool is_decimal_literal(std::string_view s);

// round(x, ndigits) for a float: the exact binary value rounded half-even to `ndigits`
// decimal places (negative: tens, hundreds, ...). round(2.675, 2) == 2.67,
// round(-0.5, 0) == -0.0; nan and inf come back unchanged.
// Throws OverflowError "rounded value too large to represent".
double round_half_even(double x, int ndigits);

// round(x) with no ndigits: the nearest integer, ties to even (round(0.5) == 0,
// round(1.5) == 2). Throws ValueError for NaN, OverflowError for inf and beyond int64.
std::int64_t round(double x);

// round(n, ndigits) for an int: unchanged for ndigits >= 0, else half-even to a multiple of
// 10**-ndigits (round(25, -1) == 20). Throws OverflowError beyond int64.
std::int64_t round_int(std::int64_t n, int ndigits);

// int(x) for a float: truncation toward zero. Throws ValueError
// "cannot convert float NaN to integer", OverflowError "cannot convert float infinity to
// integer" and OverflowError beyond int64.
std::int64_t trunc_to_int(double x);

}  // namespace vx::py
