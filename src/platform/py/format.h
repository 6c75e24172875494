// Python's format(value, format_spec): the format mini-language of int, float and str.
//
// format_spec = [[fill]align][sign][z][#][0][width][,|_][.precision][type], as in Python 3.11:
//   format_number(1234.5, ",.2f") == "1,234.50", format_number(0.125, ".1%") == "12.5%",
//   format_number(1234567, ",d") == "1,234,567", format_number(255, "02X") == "FF".
// Rounding is half-even on the exact binary value ("0.125" with ".2f" gives "0.12").
// The 'n' type reads the C locale (no grouping), whatever locale the process has set.
// An empty format_spec gives str(value). Errors are Python's: ValueError ("Unknown format code 'd'
// for object of type 'float'", "Cannot specify ',' with 's'.", ...), TypeError for None and
// containers with a non-empty format_spec.
#pragma once

#include "platform/json/json.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vx::py {

std::string format_number(double value, std::string_view format_spec);
std::string format_number(std::int64_t value, std::string_view format_spec);
std::string format_number(std::uint64_t value, std::string_view format_spec);
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> && !std::same_as<T, std::uint64_t>)
std::string format_number(T value, std::string_view format_spec) {
  if constexpr (std::is_signed_v<T>) {
    return format_number(static_cast<std::int64_t>(value), format_spec);
  } else {
    return format_number(static_cast<std::uint64_t>(value), format_spec);
  }
}

// format(True, format_spec): "True" for an empty one, else formatted as the int 1/0.
std::string format_bool(bool value, std::string_view format_spec);

// format(text, format_spec) for a str: fill, align (no '='), width and precision (truncation), type 's'.
std::string format_str(std::string_view value, std::string_view format_spec);

// format(value, format_spec) for a value from JSON (None, bool, int, float, str, list, dict).
std::string format_value(const vx::json::Json& value, std::string_view format_spec);

}  // namespace vx::py
