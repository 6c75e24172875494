// The suites' timing summary.
#include "admin/healthcheck/timing_summary.h"

#include "platform/py/str_methods.h"

#include <cstdint>

namespace vx::admin {

using vx::json::Json;

vx::json::Json build_timing_summary(const Json& items, const std::string& elapsed_key, const std::string& id_key) {
  std::int64_t total = 0, units = 0, slowest_ms = 0;
  std::string slowest_id;
  if (items.is_array()) {
    for (const Json& item : items) {
      if (!item.is_object()) continue;
      std::int64_t ms = 0;
      auto found = item.find(elapsed_key);
      if (found != item.end() && found->is_number()) {
        const double value = found->get<double>();
        ms = value > 0 && value < 9.0e15 ? static_cast<std::int64_t>(value) : 0;
      }
      total += ms;
      ++units;
      if (ms >= slowest_ms) {
        slowest_ms = ms;
        auto id = item.find(id_key);
        slowest_id = id == item.end() || id->is_null() ? std::string()
                     : id->is_string()                 ? id->get<std::string>()
                                                       : id->dump();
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
