// Conversions and element-wise fixes of columns: to_numeric, astype, fillna, abs, round,
// missing-value tests and membership.
#pragma once

#include "platform/frame/frame.h"

#include <span>
#include <vector>

namespace vx::frame {

// How a conversion treats a value it cannot read.
enum class Errors { raise, coerce, ignore };

// Numbers stay (bool stays bool, datetimes give their int64 nanoseconds). Texts are read as
// the frame library reads them: blanks around a sign and digits with an optional point and
// exponent (at most 17 significant digits, one scaling by a power of ten, so a few results
// differ from Python's float() in the last bit); "inf", "+inf", "-inf", "infinity" in any
// case but without blanks; an exponent beyond 308 or an overflow is unreadable ("1e400").
// The empty text, empty containers and None give NaN. The result is int64 when every value
// is an integer (booleans count as 0 and 1) and none is missing, bool when all are booleans,
// else float64 ("-0" stays -0.0 there). Integers beyond int64 give float64: their nearest
// doubles (the frame library's uint64 up to 2**64 - 1; beyond that a float under coerce and
// ValueError "Integer out of range. at position 0" otherwise); beside negative integers or
// None they leave the column unchanged unless coerced. Under raise an unreadable value
// throws ValueError 'Unable to parse string "abc" at position 2' (TypeError "Invalid object
// type at position 2" for a timestamp or container); coerce makes it NaN; ignore returns the
// column unchanged.
Column to_numeric(const Column& col, Errors errors = Errors::raise);

// astype: int64 (floats truncated; ValueError "Cannot convert non-finite values (NA or inf)
// to integer"; texts read as Python's int()), float64 (texts read as Python's float()),
// bool (truth of each value), string (astype(str) forms), object (timestamps stay
// timestamps), datetime (texts parsed as to_datetime with errors raise).
Column astype(const Column& col, Type type);

// Every missing cell of every column set to `value` (types widen as needed).
Frame fillna(const Frame& df, const Scalar& value);
// Per column; columns not named stay.
Frame fillna(const Frame& df, const std::vector<std::pair<std::string, Scalar>>& values);

// Absolute values (int64, float64; bool unchanged). TypeError for other types.
Column abs(const Column& col);
// Rounded to `decimals` places, ties to even, as numpy rounds (x * 10**d rounded half-even,
// divided back; below 0 places x / 10**-d rounded and multiplied back); integers are
// unchanged for decimals >= 0 and otherwise rounded through doubles as numpy does (exact up to
// 2**53). TypeError for non-numeric columns.
Column round(const Column& col, int decimals = 0);

// Bool columns: 1 where the cell is missing / present.
Column isna(const Column& col);
Column notna(const Column& col);
// Bool column: 1 where the cell equals one of `values` (numbers by value, texts exactly,
// a missing cell matches a missing value).
Column isin(const Column& col, std::span<const Scalar> values);

}  // namespace vx::frame
