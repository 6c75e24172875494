// The operations log's time stamps.
#include "app/telemetry/time_stamp.h"

#include "platform/py/datetime.h"

namespace vx::telemetry {

TimePoint system_now() { return std::chrono::system_clock::now(); }

std::string format_utc_iso(TimePoint instant) {
  // Rounds down before 1970 too, where a duration_cast would go towards zero: -1500 ns gives -2
  // us.
  const auto us = std::chrono::floor<std::chrono::microseconds>(instant.time_since_epoch()).count();
  // A stamp without a fraction still sorts first in its second, because '+' precedes '.' in ASCII.
  return py::isoformat(py::from_epoch_us(us), "T", py::TimeSpec::automatic, std::int64_t{0});
}

std::string utcnow_iso() { return format_utc_iso(system_now()); }

}  // namespace vx::telemetry
