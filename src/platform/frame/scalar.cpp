// Scalar cell values (see scalar.h).
#include "platform/frame/scalar.h"

#include "platform/frame/civil_time.h"

#include <cmath>
#include <limits>

namespace vx::frame {

// Converts a cell to and from JSON and reports whether it is missing and what it is as a double.
// Each switch goes by kind_, which decides which payload field counts: int_ serves integers,
// booleans and nanosecond values alike, while float_, text_ and object_ serve one kind each.
Scalar Scalar::of_json(const Json& v) {
  if (v.is_null()) return null(NullKind::none);
  if (v.is_boolean()) return of_bool(v.get<bool>());
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // 9223372036854775808 is one past the int64 range, so it skips this return, is neither float
    // nor string, and ends up stored whole as an object.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return of_int(static_cast<std::int64_t>(u));
  } else if (v.is_number_integer()) {
    return of_int(v.get<std::int64_t>());
  }
  if (v.is_number_float()) return of_float(v.get<double>());
  if (v.is_string()) return of_string(v.get<std::string>());
  Scalar s;
  s.kind_ = Kind::object;
  s.object_ = v;
  return s;
}

bool Scalar::is_missing() const noexcept {
  switch (kind_) {
    case Kind::null:
      return true;
    case Kind::float64:
      return std::isnan(float_);
    case Kind::datetime:
    case Kind::timedelta:
      // int_ is shared between kinds, so the kNaT test applies to these two alone; in an int64
      // cell the same bits are a number.
      return int_ == kNaT;
    default:
      return false;
  }
}

double Scalar::to_double() const noexcept {
  switch (kind_) {
    case Kind::int64:
    case Kind::boolean:
      return static_cast<double>(int_);
    case Kind::float64:
      return float_;
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

Json Scalar::to_json() const {
  switch (kind_) {
    case Kind::null:
      return Json(nullptr);
    case Kind::int64:
      return Json(int_);
    case Kind::float64:
      return std::isnan(float_) ? Json(nullptr) : Json(float_);
    case Kind::boolean:
      return Json(int_ != 0);
    case Kind::string:
      return Json(text_);
    case Kind::datetime: {
      std::string t;
      civil::append_timestamp(t, int_, 'T');
      return Json(std::move(t));
    }
    case Kind::timedelta: {
      std::string t;
      civil::append_timedelta(t, int_);
      return Json(std::move(t));
    }
    case Kind::object:
      return object_;
  }
  return Json();
}

}  // namespace vx::frame
