// Errors raised by frame operations, worded as the frame library the system follows words them.
#pragma once

#include "platform/py/errors.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::frame {

// Wrong value or shape: vx::py::ValueError ("All arrays must be of the same length", ...).
using ValueError = vx::py::ValueError;
// Operation not defined for a column type: vx::py::TypeError.
using TypeError = vx::py::TypeError;

// An unknown column. what() is the text Python prints for the KeyError: "'amount'" for one
// name, "\"['a', 'b'] not in index\"" for a list.
class KeyError : public vx::py::Error {
 public:
  using vx::py::Error::Error;
};

// An aggregation over no column it can count with ("No numeric types to aggregate").
class DataError : public vx::py::Error {
 public:
  using vx::py::Error::Error;
};

// KeyError for one missing column name: what() == repr(name).
KeyError missing_column(std::string_view name);

// KeyError for names missing from a list; `tail` is " not in index" or " not found in axis".
KeyError missing_columns(const std::vector<std::string>& names, std::string_view tail);

// Time spans are worked out exactly (sums, running sums, differences): `ns` as a span, or
// ValueError("overflow in timedelta operation") when 64-bit nanoseconds cannot hold it (the
// value NaT takes included), as the frame library refuses a sum past that range.
__extension__ std::int64_t checked_span(__int128 ns);

}  // namespace vx::frame
