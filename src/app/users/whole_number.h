// Whole numbers read from stored values and form fields the way the stores expect: integers,
// floats cut towards zero, and decimal texts with blanks around and an optional sign.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <string_view>

namespace vx::users {

// Throws std::invalid_argument for anything else (empty text, words, null, lists).
std::int64_t to_whole_number(const vx::json::Json& value);
std::int64_t to_whole_number(std::string_view text);

}  // namespace vx::users
