// Local dates and times in the forms the user store keeps: "%Y-%m-%d" and ISO 8601 without a
// time zone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::users {

// Today's local date, "%Y-%m-%d".
std::string local_today();
// The local date and time now: "YYYY-MM-DDTHH:MM:SS.ffffff" (the fraction left out when zero).
std::string local_now_iso();

// Whole days from local midnight of `date` ("%Y-%m-%d") to now, rounded down (negative for a
// date in the future). Throws std::invalid_argument when `date` is not of that form.
std::int64_t days_since_local_date(std::string_view date);

}  // namespace vx::users
