// Nanosecond timestamps <-> civil date and time (proleptic Gregorian, no time zone), and the
// text forms the frame prints. Kept inline: these run once per cell in writers and parsers.
#pragma once

#include <cstdint>
#include <string>

namespace vx::frame::civil {

inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNsPerDay = 86'400 * kNsPerSecond;

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Date {
  int year;
  unsigned month;
  unsigned day;
};

constexpr Date civil_from_days(std::int64_t z) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Date{static_cast<int>(y + (m <= 2)), m, d};
}

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

struct DateTime {
  int year;
  unsigned month;
  unsigned day;
  unsigned hour;
  unsigned minute;
  unsigned second;
  std::int64_t nanosecond;  // 0 .. 999'999'999
};

constexpr DateTime from_ns(std::int64_t ns) noexcept {
  const std::int64_t days = floor_div(ns, kNsPerDay);
  std::int64_t rest = ns - days * kNsPerDay;
  const Date d = civil_from_days(days);
  const std::int64_t secs = rest / kNsPerSecond;
  rest -= secs * kNsPerSecond;
  return DateTime{d.year,
                  d.month,
                  d.day,
                  static_cast<unsigned>(secs / 3600),
                  static_cast<unsigned>(secs / 60 % 60),
                  static_cast<unsigned>(secs % 60),
                  rest};
}

constexpr bool is_leap(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
constexpr unsigned days_in_month(std::int64_t y, unsigned m) noexcept {
  constexpr unsigned table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : table[m - 1];
}

// Monday 0 .. Sunday 6 of a day count (1970-01-01 was a Thursday).
constexpr int weekday(std::int64_t days) noexcept { return static_cast<int>(((days % 7) + 7 + 3) % 7); }

// Nanoseconds of a civil date and time; false when it lies outside the int64 range
// (1677-09-21 .. 2262-04-11).
bool to_ns(std::int64_t year, unsigned month, unsigned day, std::int64_t hour, std::int64_t minute,
           std::int64_t second, std::int64_t nanosecond, std::int64_t& out) noexcept;

// Fraction digits a column of timestamps needs: 0, 3, 6 or 9 (the finest unit that any
// value uses); `dates_only` is set when every value is at midnight.
struct Resolution {
  int fraction_digits = 0;
  bool dates_only = true;
};
Resolution resolution(const std::int64_t* ns, std::size_t n, std::int64_t missing) noexcept;

// Appends "YYYY-MM-DD", then (with_time) `sep` and "HH:MM:SS", then `fraction_digits`
// digits of the second after a point. Years outside 0..9999 are written as they are.
void append(std::string& out, std::int64_t ns, bool with_time, char sep, int fraction_digits);

// "YYYY-MM-DD HH:MM:SS" with the fraction a single timestamp shows on its own
// (str of a timestamp): none, 6 digits, or 9 when nanoseconds are set.
void append_timestamp(std::string& out, std::int64_t ns, char sep = ' ');

// A time span as the frame library writes one: whole days (floored, so that the rest is
// positive), then "+" before the time of day when negative: "1 days 00:00:00",
// "-1 days +23:00:00", "0 days 00:00:00.500000" (9 digits when nanoseconds are set). With
// `days_only`, a span of whole days is just "1 days" (how a column of whole days is shown).
void append_timedelta(std::string& out, std::int64_t ns, bool days_only = false);

}  // namespace vx::frame::civil
