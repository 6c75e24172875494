// The operations log's time stamps: UTC instants written so that comparing them as text orders
// them by time.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vx::telemetry {

using TimePoint = std::chrono::system_clock::time_point;
// Where the operations log reads "now" (the system clock unless a test fixes it).
using Clock = std::function<TimePoint()>;

TimePoint system_now();

// "YYYY-MM-DDTHH:MM:SS.ffffff+00:00", the fraction left out when the microseconds are zero.
std::string format_utc_iso(TimePoint instant);

// The current UTC time stamp in that form.
std::string utcnow_iso();

}  // namespace vx::telemetry
