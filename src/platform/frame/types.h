// Column types of the data frame, their printed dtype names and the missing-value markers.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace vx::frame {

using Json = vx::json::Json;

// Storage type of one column. Text is kept apart from general (Json) values for speed, but
// both print as "object", as the frame library the system is modelled on does. A timedelta
// column holds time spans in nanoseconds (the difference of two datetimes), kNaT for missing.
enum class Type : std::uint8_t { int64, float64, boolean, string, datetime, object, timedelta };

// "int64", "float64", "bool", "object" (string and object), "datetime64[ns]", "timedelta64[ns]".
std::string_view dtype_name(Type type) noexcept;

// Integer, float and boolean columns: the kinds that count as numeric for arithmetic.
inline bool is_numeric(Type t) noexcept {
  return t == Type::int64 || t == Type::float64 || t == Type::boolean;
}

// Datetime and timedelta columns: nanoseconds in ints(), kNaT for missing.
inline bool is_nanoseconds(Type t) noexcept { return t == Type::datetime || t == Type::timedelta; }

// Missing datetime or time span ("NaT"): the smallest int64, as nanoseconds.
inline constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();

// Missing cells of a text column remember which missing value they came from, because the
// two print differently ("None" from a JSON null, "nan" from a missing key, a missing CSV
// field or a cleared cell). Float columns use NaN and datetime columns NaT instead; integer
// and boolean columns hold no missing values (a missing value turns them into float64 and
// object columns).
enum class NullKind : std::uint8_t { present = 0, none = 1, nan = 2 };

}  // namespace vx::frame
