// Python's str() and repr() of values, and their truthiness.
//
// Json values stand for what Python's json.loads gives: None, bool, int, float, str, list,
// dict. Plain C++ overloads serve typed data without building a Json.
#pragma once

#include "platform/json/json.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vx::py {

using Json = vx::json::Json;

// str(value): "None", "True", "2", "2.0", "1e+16", the text itself for a string,
// "[1, 'a', None]" and "{'a': 1}" for containers (elements in repr form).
// Throws TypeError for binary and discarded Json values, which Python's json never yields.
std::string str(const Json& value);

// repr(value): as str() except that strings are quoted and escaped as Python 3.11 does.
std::string repr(const Json& value);

// str() of plain values. A string comes back as given (bytes untouched).
std::string str(double value);  // same as float_str
std::string str(bool value);    // "True" / "False"
std::string str(std::string_view value);
inline std::string str(const char* value) { return std::string(value); }
inline std::string str(const std::string& value) { return value; }
std::string str_int(std::int64_t value);
std::string str_uint(std::uint64_t value);
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string str(T value) {
  if constexpr (std::is_signed_v<T>) {
    return str_int(static_cast<std::int64_t>(value));
  } else {
    return str_uint(static_cast<std::uint64_t>(value));
  }
}

// repr() of plain values; a string is quoted: single quotes unless it holds ' and no ",
// backslash escapes for \\ \n \r \t and the quote, \xhh / \uhhhh / \Uhhhhhhhh for characters
// Python deems unprintable (control, format, separators other than space, private use,
// unassigned). Ill-formed UTF-8 reads as U+FFFD.
std::string repr(std::string_view value);
inline std::string repr(const char* value) { return repr(std::string_view(value)); }
inline std::string repr(const std::string& value) { return repr(std::string_view(value)); }
std::string repr(double value);
std::string repr(bool value);
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string repr(T value) {
  return str(value);
}

// Appends repr(value) of a string to `out` (no temporary string).
void append_repr(std::string& out, std::string_view value);

// bool(value): None, False, 0, 0.0, -0.0, "", [] and {} are false; everything else (nan too)
// is true.
bool truthy(const Json& value);

}  // namespace vx::py
