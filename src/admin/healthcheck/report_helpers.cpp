// The suites' timing summary.
#include "admin/healthcheck/report_helpers.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vx::admin {

using vx::json::Json;

namespace {

// Reduces a run's items to one timing object in a single pass over the array. The public function
// hands each item's two fields to the helpers here, which bring numbers, booleans and texts to a
// non-negative 64-bit time and a trimmed id. No state is kept between calls.
std::int64_t elapsed_of(const Json& v) {
  if (!vx::py::truthy(v)) return 0;
  std::int64_t n = 0;
  if (v.is_boolean()) {
    n = 1;
  } else if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    n = u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return 0;
    // The bounds lie just inside the 64-bit range (about 9.22e18), because casting a double beyond
    // it is undefined; 12.9 becomes 12.
    n = d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? 0 : static_cast<std::int64_t>(std::trunc(d));
  } else if (v.is_string()) {
    const std::string s = vx::py::strip(v.get_ref<const std::string&>());
    if (s.empty()) return 0;
    // from_chars takes a minus but no plus, so one plus is skipped by hand: "+15" gives 15, "++15"
    // gives 0.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const char* last = s.data() + s.size();
    if (first == last || *first == '+') return 0;
    auto [p, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || p != last) return 0;
  } else {
    return 0;
  }
  return n < 0 ? 0 : n;
}

// A falsy id stops here, since str() would turn a null into text that passes for an id.
std::string id_of(const Json& v) { return vx::py::truthy(v) ? vx::py::strip(vx::py::str(v)) : std::string(); }

}  // namespace

Json build_timing_summary(const Json& items, const std::string& elapsed_key, const std::string& id_key) {
  std::int64_t total = 0, count = 0, slowest_ms = 0;
  std::string slowest_id;
  if (items.is_array()) {
    for (const auto& item : items) {
      if (!item.is_object()) continue;
      const std::int64_t ms = item.contains(elapsed_key) ? elapsed_of(item[elapsed_key]) : 0;
      const std::string id = item.contains(id_key) ? id_of(item[id_key]) : "";
      total += ms;
      ++count;
      // With times 120, 300, 300 the third unit wins; starting from 0, a run of zero times still
      // names its last unit.
      if (ms >= slowest_ms) {
        slowest_ms = ms;
        slowest_id = id;
      }
    }
  }
  Json out = Json::object();
  out["total_elapsed_ms"] = total;
  // Units with time 0 count too: 201 over 2 units gives 100.
  out["avg_elapsed_ms"] = count > 0 ? static_cast<std::int64_t>(static_cast<double>(total) / static_cast<double>(count)) : 0;
  out["measured_units"] = count;
  out["slowest_unit"] = slowest_id.empty() ? Json(nullptr) : Json{{"id", slowest_id}, {"elapsed_ms", slowest_ms}};
  return out;
}

}  // namespace vx::admin
