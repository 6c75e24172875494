// Python's ordering of values from JSON, used where object columns are sorted or compared.
#pragma once

#include "platform/frame/types.h"

namespace vx::frame {

// Python's type name of the value a JSON value stands for: "int", "float", "str", ...
const char* python_type_name(const Json& v) noexcept;

// a < b as Python orders them: numbers and booleans by value, texts by code point, lists
// element by element. TypeError "'<' not supported between instances of 'str' and 'int'"
// where Python has no order.
bool python_less(const Json& a, const Json& b);

}  // namespace vx::frame
