// Python ordering of JSON values (see json_order.h).
#include "platform/frame/json_order.h"

#include "platform/frame/column.h"
#include "platform/frame/errors.h"
#include "platform/py/type_name.h"

#include <algorithm>
#include <string>

namespace vx::frame {

namespace {

// Every int64, uint64 and double is exact in the 64-bit significand of long double, so
// comparisons across them are exact, as Python's are.
long double exact_number(const Json& v) noexcept {
  if (v.is_boolean()) return v.get<bool>() ? 1.0L : 0.0L;
  // Unsigned must be tested before integer, because is_number_integer() also holds for unsigned
  // values: 2**63 read as int64 would turn negative.
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  return static_cast<long double>(v.get<double>());
}

bool is_number(const Json& v) noexcept { return v.is_number() || v.is_boolean(); }

[[noreturn]] void unordered(const char* a, const char* b) {
  throw TypeError(std::string("'<' not supported between instances of '") + a + "' and '" + b + "'");
}

}  // namespace

const char* python_type_name(const Json& v) noexcept { return vx::py::type_name(v); }

// Both arguments must be numbers or booleans. Anything else reaches the double conversion in
// exact_number, whose type error cannot leave a noexcept function and ends the program.
bool python_number_equal(const Json& a, const Json& b) noexcept { return exact_number(a) == exact_number(b); }

bool python_less(const Json& a, const Json& b) {
  if (is_number(a) && is_number(b)) return exact_number(a) < exact_number(b);
  if (a.is_string() && b.is_string())
    return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
  // The first pair that differs decides, and a pair counts as equal when neither side is less. [1,
  // 5] is less than [2, "a"] at the first pair, while [1, 5] against [1, "a"] throws at the
  // second. If the shared length ties, the shorter list is less: [1] before [1, 0].
  if (a.is_array() && b.is_array()) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (python_less(a[i], b[i])) return true;
      if (python_less(b[i], a[i])) return false;
    }
    return a.size() < b.size();
  }
  // Nulls, objects and mixed kinds end here, two nulls included.
  unordered(python_type_name(a), python_type_name(b));
}

const char* python_cell_type_name(const Column& col, std::size_t i) noexcept {
  return col.is_stamp(i) ? "Timestamp" : python_type_name(col.objects()[i]);
}

bool python_cell_less(const Column& col, std::size_t a, std::size_t b) {
  const bool sa = col.is_stamp(a), sb = col.is_stamp(b);
  if (sa && sb) return col.stamp(a) < col.stamp(b);
  if (sa || sb) unordered(python_cell_type_name(col, a), python_cell_type_name(col, b));
  return python_less(col.objects()[a], col.objects()[b]);
}

}  // namespace vx::frame
