// int(value) of a value as Python's json.loads gives it: the whole number that stored settings
// and posted fields stand for.
#pragma once

#include "platform/json/json.h"

#include <cstdint>

namespace vx::py {

// int(value): an integer as it is, a bool as 0 or 1, a float cut towards zero (ValueError for
// NaN, OverflowError for infinity), a text as parse_int reads it. Throws TypeError for None,
// lists and dicts, and OverflowError beyond int64.
std::int64_t int_of(const vx::json::Json& value);

}  // namespace vx::py
