// A small value type for bound parameters and appended cells.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vx::sql {

using Null = std::monostate;
inline constexpr Null null{};

// Bytes, kept apart from text so that a BLOB is never bound as VARCHAR.
struct Blob {
  std::string bytes;
  friend bool operator==(const Blob&, const Blob&) = default;
};

// Days since 1970-01-01.
struct Date {
  std::int32_t days = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

// Microseconds since 1970-01-01 00:00:00 (UTC for time-zone aware columns).
struct Timestamp {
  std::int64_t micros = 0;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// DuckDB's interval: months, days and microseconds are kept apart, as the engine does.
struct Interval {
  std::int32_t months = 0;
  std::int32_t days = 0;
  std::int64_t micros = 0;
  friend bool operator==(const Interval&, const Interval&) = default;
};

// `Value v = 1` holds an int64_t, `Value v = "x"` a std::string (C++20 variant conversion rules).
using Value = std::variant<Null, bool, std::int64_t, double, std::string, Blob, Date, Timestamp, Interval>;

inline bool is_null(const Value& v) { return std::holds_alternative<Null>(v); }

}  // namespace vx::sql
