// Errors raised by frame operations, worded as the frame library the system follows words them.
#pragma once

#include "platform/py/errors.h"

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

}  // namespace vx::frame
