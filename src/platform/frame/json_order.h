// Python's ordering of values from JSON, used where object columns are sorted or compared.
#pragma once

#include "platform/frame/types.h"

#include <cstddef>

namespace vx::frame {

class Column;

// Python's type name of the value a JSON value stands for: "int", "float", "str", ...
const char* python_type_name(const Json& v) noexcept;

// a == b for numbers and booleans as Python compares them: exactly, across int, float and bool
// (True == 1 == 1.0; 2**53 + 1 != 2.0**53).
bool python_number_equal(const Json& a, const Json& b) noexcept;

// a < b as Python orders them: numbers and booleans by value, texts by code point, lists
// element by element. TypeError "'<' not supported between instances of 'str' and 'int'"
// where Python has no order.
bool python_less(const Json& a, const Json& b);

// The same over two present cells of an object column, whose timestamp cells order among
// themselves by instant and with nothing else ("Timestamp").
bool python_cell_less(const Column& col, std::size_t a, std::size_t b);
const char* python_cell_type_name(const Column& col, std::size_t i) noexcept;

}  // namespace vx::frame
