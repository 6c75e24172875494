// int() of JSON values.
#include "platform/py/whole_number.h"

#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/type_name.h"

#include <limits>
#include <string>

namespace vx::py {

// Dispatches on the stored JSON type: numbers and booleans are converted here or by trunc_to_int,
// texts go to parse_int, and null, arrays, objects and other types end in TypeError naming the
// type.
std::int64_t int_of(const vx::json::Json& value) {
  switch (value.type()) {
    case vx::json::Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case vx::json::Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // Compared while still unsigned, before the cast: 9223372036854775808 is one past the int64
      // maximum and throws instead of turning negative.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw OverflowError("int too large to convert to int64");
      return static_cast<std::int64_t>(u);
    }
    case vx::json::Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case vx::json::Json::value_t::number_float:
      return trunc_to_int(value.get<double>());
    case vx::json::Json::value_t::string:
      return parse_int(value.get_ref<const std::string&>());
    default:
      throw TypeError(std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
                      type_name(value) + "'");
  }
}

}  // namespace vx::py
