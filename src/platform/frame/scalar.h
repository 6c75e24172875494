// One cell value outside a column: a typed scalar used to fill, compare and read cells.
#pragma once

#include "platform/frame/types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::frame {

class Scalar {
 public:
  enum class Kind : std::uint8_t { null, int64, float64, boolean, string, datetime, object, timedelta };

  Scalar() = default;  // null (None)
  static Scalar null(NullKind kind = NullKind::none) {
    Scalar s;
    s.null_kind_ = kind == NullKind::present ? NullKind::none : kind;
    return s;
  }
  static Scalar of_int(std::int64_t v) { return make(Kind::int64, v, 0.0); }
  static Scalar of_float(double v) { return make(Kind::float64, 0, v); }
  static Scalar of_bool(bool v) { return make(Kind::boolean, v ? 1 : 0, 0.0); }
  static Scalar of_datetime(std::int64_t ns) {
    return ns == kNaT ? null(NullKind::nan) : make(Kind::datetime, ns, 0.0);
  }
  static Scalar of_timedelta(std::int64_t ns) {
    return ns == kNaT ? null(NullKind::nan) : make(Kind::timedelta, ns, 0.0);
  }
  static Scalar of_string(std::string v) {
    Scalar s;
    s.kind_ = Kind::string;
    s.text_ = std::move(v);
    return s;
  }
  // Any JSON value; numbers, booleans, strings and null become the matching kinds.
  static Scalar of_json(const Json& v);

  Kind kind() const noexcept { return kind_; }
  // Null, NaN and NaT all count as missing.
  bool is_missing() const noexcept;
  NullKind null_kind() const noexcept { return null_kind_; }
  std::int64_t as_int() const noexcept { return int_; }
  double as_float() const noexcept { return float_; }
  bool as_bool() const noexcept { return int_ != 0; }
  std::int64_t as_datetime() const noexcept { return int_; }
  std::int64_t as_timedelta() const noexcept { return int_; }
  const std::string& as_string() const noexcept { return text_; }
  const Json& as_object() const noexcept { return object_; }
  // The value as a double for int, float and bool; NaN otherwise.
  double to_double() const noexcept;

  // JSON form: numbers, booleans, strings as themselves, null for missing values,
  // datetimes as "YYYY-MM-DDTHH:MM:SS[.ffffff]", time spans as "1 days 00:00:00".
  Json to_json() const;

 private:
  static Scalar make(Kind k, std::int64_t i, double f) {
    Scalar s;
    s.kind_ = k;
    s.int_ = i;
    s.float_ = f;
    return s;
  }
  Kind kind_ = Kind::null;
  NullKind null_kind_ = NullKind::none;
  std::int64_t int_ = 0;
  double float_ = 0.0;
  std::string text_;
  Json object_;
};

}  // namespace vx::frame
