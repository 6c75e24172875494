// The suites' timing summary.
#include "admin/healthcheck/timing_summary.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <cmath>
#include <cstdint>

namespace vx::admin {

using vx::json::Json;

namespace {

// An integer as it is, true as 1, a real number without its fraction, a text spelling a whole
// decimal number (sign and white space around allowed) as that number; anything else 0, and
// a negative result 0.
std::int64_t whole_ms(const Json& value) {
  std::int64_t ms = 0;
  if (value.is_boolean()) {
    ms = value.get<bool>() ? 1 : 0;
  } else if (value.is_number_integer()) {
    ms = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double v = value.get<double>();
    ms = std::isfinite(v) && std::fabs(v) < 9.0e18 ? static_cast<std::int64_t>(v) : 0;
  } else if (value.is_string()) {
    const std::string text = vx::py::strip(value.get<std::string>());
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos && text.size() - i < 18)
      ms = std::stoll(text);
  }
  return ms > 0 ? ms : 0;
}

}  // namespace

vx::json::Json build_timing_summary(const Json& items, const std::string& elapsed_key, const std::string& id_key) {
  std::int64_t total = 0, units = 0, slowest_ms = 0;
  std::string slowest_id;
  if (items.is_array()) {
    for (const Json& item : items) {
      if (!item.is_object()) continue;
      std::int64_t ms = 0;
      auto found = item.find(elapsed_key);
      if (found != item.end()) ms = whole_ms(*found);
      total += ms;
      ++units;
      if (ms >= slowest_ms) {
        slowest_ms = ms;
        auto id = item.find(id_key);
        slowest_id = id == item.end() || !vx::py::truthy(*id) ? std::string()
                     : id->is_string()                    ? id->get<std::string>()
                                                          : vx::py::str(*id);
        slowest_id = vx::py::strip(slowest_id);
      }
    }
  }
  return Json{{"total_elapsed_ms", total},
              {"avg_elapsed_ms", units ? total / units : 0},
              {"measured_units", units},
              {"slowest_unit", slowest_id.empty() ? Json(nullptr) : Json{{"id", slowest_id}, {"elapsed_ms", slowest_ms}}}};
}

}  // namespace vx::admin
