// Civil date-time conversions and timestamp text forms (see civil_time.h).
#include "platform/frame/civil_time.h"

#include <cstdio>
#include <limits>

namespace vx::frame::civil {

namespace {

// Converts between civil dates and int64 nanosecond counts since 1970, and writes timestamps and
// time spans as text. A column is first scanned for the precision it needs, and the result can
// then be passed to the writer for each cell; a single timestamp picks its own precision. The
// writers append to the caller's string. Days are split off by floor division, so the time of day
// stays positive before 1970 and for negative spans.
inline void put2(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void put_year(std::string& out, int y) {
  if (y >= 0 && y <= 9999) {
    put2(out, static_cast<unsigned>(y / 100));
    put2(out, static_cast<unsigned>(y % 100));
  } else {
    out += std::to_string(y);
  }
}

}  // namespace

bool to_ns(std::int64_t year, unsigned month, unsigned day, std::int64_t hour, std::int64_t minute,
           std::int64_t second, std::int64_t nanosecond, std::int64_t& out) noexcept {
  // Bounding the year keeps the day count small. A day past the end of the month is not refused:
  // it counts on into the next month, so February 30 of 2023 becomes March 2.
  if (year < -300000 || year > 300000 || month < 1 || month > 12 || day < 1) return false;
  const std::int64_t days = days_from_civil(year, month, day);
  // |days| is small enough here for the products below to stay in __int128 comfortably.
  const __int128 secs = static_cast<__int128>(days) * 86400 + hour * 3600 + minute * 60 + second;
  const __int128 ns = secs * kNsPerSecond + nanosecond;
  // The lowest int64 is refused as well, so `out` never receives it. On failure `out` keeps its
  // old value.
  if (ns <= static_cast<__int128>(std::numeric_limits<std::int64_t>::min()) ||
      ns > static_cast<__int128>(std::numeric_limits<std::int64_t>::max()))
    return false;
  out = static_cast<std::int64_t>(ns);
  return true;
}

// Missing entries are skipped; an empty or wholly missing column keeps the defaults, no fraction
// and dates only.
Resolution resolution(const std::int64_t* ns, std::size_t n, std::int64_t missing) noexcept {
  Resolution r;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t v = ns[i];
    if (v == missing) continue;
    const std::int64_t in_day = v - floor_div(v, kNsPerDay) * kNsPerDay;
    if (in_day != 0) r.dates_only = false;
    const std::int64_t frac = in_day % kNsPerSecond;
    if (frac == 0) continue;
    if (frac % 1000 != 0) {
      r.fraction_digits = 9;
      // Nothing later can change the result: nine digits is the finest answer, and a nonzero
      // fraction has already cleared dates_only.
      break;
    }
    if (frac % 1'000'000 != 0) {
      r.fraction_digits = 6;
    } else if (r.fraction_digits < 3) {
      // Only raises the count, so a millisecond value after a microsecond one leaves 6 in place.
      r.fraction_digits = 3;
    }
  }
  return r;
}

void append(std::string& out, std::int64_t ns, bool with_time, char sep, int fraction_digits) {
  const DateTime t = from_ns(ns);
  put_year(out, t.year);
  out.push_back('-');
  put2(out, t.month);
  out.push_back('-');
  put2(out, t.day);
  if (!with_time) return;
  out.push_back(sep);
  put2(out, t.hour);
  out.push_back(':');
  put2(out, t.minute);
  out.push_back(':');
  put2(out, t.second);
  if (fraction_digits > 0) {
    out.push_back('.');
    char digits[9];
    std::int64_t f = t.nanosecond;
    // Fills all nine digits from the right, leading zeros included, so the first `fraction_digits`
    // can be cut off: 120'000'000 with 3 gives "120". The rest is dropped, not rounded, and the
    // count must not exceed 9.
    for (int i = 8; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + f % 10);
      f /= 10;
    }
    out.append(digits, static_cast<std::size_t>(fraction_digits));
  }
}

void append_timestamp(std::string& out, std::int64_t ns, char sep) {
  const std::int64_t frac = ns - floor_div(ns, kNsPerSecond) * kNsPerSecond;
  // Half a second is written with six digits, ".500000"; the three-digit form is for columns only.
  const int digits = frac == 0 ? 0 : (frac % 1000 == 0 ? 6 : 9);
  append(out, ns, true, sep, digits);
}

void append_timedelta(std::string& out, std::int64_t ns, bool days_only) {
  constexpr std::int64_t kNsPerDay = 86400 * kNsPerSecond;
  // Minus one hour floors to -1 day, leaving 23 hours: "-1 days +23:00:00".
  const std::int64_t days = floor_div(ns, kNsPerDay);
  // The rest of the day, 0 .. one day - 1 (unsigned: ns - days * day can pass the int64 range).
  const std::uint64_t rest = static_cast<std::uint64_t>(ns) - static_cast<std::uint64_t>(days) *
                                                                  static_cast<std::uint64_t>(kNsPerDay);
  out += std::to_string(days);
  out += " days";
  // A span with a time of day is written in full even when `days_only` is set.
  if (days_only && rest == 0) return;
  const std::uint64_t secs = rest / kNsPerSecond, frac = rest % kNsPerSecond;
  char buf[48];
  int len = std::snprintf(buf, sizeof buf, "%s%02u:%02u:%02u", ns < 0 ? " +" : " ", unsigned(secs / 3600),
                          unsigned(secs / 60 % 60), unsigned(secs % 60));
  if (frac % 1000 != 0)
    len += std::snprintf(buf + len, sizeof buf - len, ".%09u", unsigned(frac));
  else if (frac != 0)
    len += std::snprintf(buf + len, sizeof buf - len, ".%06u", unsigned(frac / 1000));
  out.append(buf, static_cast<std::size_t>(len));
}

}  // namespace vx::frame::civil
