// Python ordering of JSON values (see json_order.h).
#include "platform/frame/json_order.h"

#include "platform/frame/errors.h"

#include <algorithm>
#include <string>

namespace vx::frame {

const char* python_type_name(const Json& v) noexcept {
  if (v.is_boolean()) return "bool";
  if (v.is_number_integer()) return "int";
  if (v.is_number_float()) return "float";
  if (v.is_string()) return "str";
  if (v.is_array()) return "list";
  if (v.is_object()) return "dict";
  return "NoneType";
}

bool python_less(const Json& a, const Json& b) {
  const bool an = a.is_number() || a.is_boolean(), bn = b.is_number() || b.is_boolean();
  if (an && bn) {
    if (a.is_number_integer() && b.is_number_integer()) {
      if (a.is_number_unsigned() || b.is_number_unsigned()) return a < b;
      return a.get<std::int64_t>() < b.get<std::int64_t>();
    }
    const double x = a.is_boolean() ? a.get<bool>() : a.get<double>();
    const double y = b.is_boolean() ? b.get<bool>() : b.get<double>();
    return x < y;
  }
  if (a.is_string() && b.is_string())
    return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
  if (a.is_array() && b.is_array()) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (python_less(a[i], b[i])) return true;
      if (python_less(b[i], a[i])) return false;
    }
    return a.size() < b.size();
  }
  throw TypeError(std::string("'<' not supported between instances of '") + python_type_name(a) + "' and '" +
                  python_type_name(b) + "'");
}

}  // namespace vx::frame
