// Column pickers over a profile, and the guards for a column name and an integer setting.
#include "charts/common/column_profile.h"

#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"

#include <cmath>

namespace vx::charts {

// Chooses column names for chart code and turns loose settings into usable values. pick and
// pick_alt look up role lists through ColumnProfile::list and take the first name, so the order
// within a list decides the result. safe_col checks a requested name against the frame, and
// safe_int converts and clamps a number.
const std::vector<std::string>* ColumnProfile::list(std::string_view key) const noexcept {
  if (key == "all") return &all;
  if (key == "num") return &num;
  if (key == "dt") return &dt;
  if (key == "cat") return &cat;
  if (key == "time_pref") return &time_pref;
  if (key == "metric_pref") return &metric_pref;
  if (key == "series_pref") return &series_pref;
  return nullptr;
}

std::string pick(const ColumnProfile& profile, std::string_view key, std::string_view fallback) {
  const std::vector<std::string>* l = profile.list(key);
  return l && !l->empty() ? l->front() : std::string(fallback);
}

std::string pick_alt(const ColumnProfile& profile, const std::vector<std::string>& keys, std::string_view fallback) {
  for (const std::string& key : keys) {
    const std::vector<std::string>* l = profile.list(key);
    // An unknown key and an empty list are both passed over, so the search goes on to the next
    // key.
    if (l && !l->empty()) return l->front();
  }
  return std::string(fallback);
}

namespace {

bool present(const Json& v) { return !v.is_null() && !(v.is_string() && v.get_ref<const std::string&>().empty()); }

}  // namespace

std::string safe_col(const vx::frame::Frame& df, const Json& col_name, const Json& fallback) {
  if (present(col_name)) {
    const std::string name = vx::py::str(col_name);
    // Only a string can match a column: the number 5 goes to the fallback even when a column is
    // called "5".
    if (col_name.is_string() && df.has_column(name)) return name;
  }
  return present(fallback) ? vx::py::str(fallback) : std::string();
}

std::int64_t safe_int(const Json& value, std::int64_t default_val, std::int64_t min_val, std::int64_t max_val) {
  std::int64_t n = 0;
  try {
    if (value.is_boolean()) {
      n = value.get<bool>() ? 1 : 0;
    } else if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      // Values above INT64_MAX are pinned there before the cast, which could otherwise turn them
      // negative; the clamp below then handles them like other large numbers.
      n = u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
      n = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
      const double d = value.get<double>();
      // NaN and infinities leave with the default here and never reach the clamp.
      if (!std::isfinite(d)) return default_val;
      n = vx::py::trunc_to_int(d);
    } else if (value.is_string()) {
      n = vx::py::parse_int(value.get_ref<const std::string&>());
    } else {
      return default_val;
    }
  } catch (const vx::py::OverflowError&) {
    // Python's int has no bound: a huge value is simply above the maximum.
    const bool negative = (value.is_number() && value.get<double>() < 0) ||
                          (value.is_string() && value.get_ref<const std::string&>().find('-') != std::string::npos);
    // An overflowing number has no int64 form to compare, so its sign alone picks the bound.
    return negative ? min_val : max_val;
  } catch (const vx::py::Error&) {
    return default_val;
  }
  // With the default bounds, 250 becomes 200, "0" becomes 1 and 9.9 becomes 9.
  if (n < min_val) return min_val;
  if (n > max_val) return max_val;
  return n;
}

}  // namespace vx::charts
