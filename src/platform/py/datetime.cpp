// Naive dates and datetimes with CPython's calendar arithmetic, ISO text and strftime.
#include "platform/py/datetime.h"

#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

namespace vx::py {

namespace {

constexpr std::int64_t kUsPerDay = 86400LL * 1000000LL;
constexpr std::int64_t kEpochOrdinal = 719163;  // date(1970, 1, 1).toordinal()
constexpr std::int64_t kMaxOrdinal = 3652059;   // date(9999, 12, 31).toordinal()

// The table is indexed by month 1..12 and slot 0 only fills the gap, so a month must be checked
// before it is used here. The values are for a common year; days_before_month adds the leap day
// from March on.
const int kDaysBeforeMonth[] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Division that rounds towards minus infinity, for b > 0. C++ truncates towards zero, so a
// negative remainder is moved up by one divisor and the quotient down by one. With b =
// 86400000000, a = -1 gives q = -1 and rem = 86399999999, which from_epoch_us turns into the last
// microsecond of 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b, std::int64_t& rem) {
  std::int64_t q = a / b;
  rem = a - q * b;
  if (rem < 0) {
    --q;
    rem += b;
  }
  return q;
}

// Days from 0001-01-01 to 1 January of `year`, counting a leap day for the years before it only.
// Year 1 gives 0, and 2024 gives 738395 + 505 - 20 + 5 = 738885.
std::int64_t days_before_year(std::int64_t year) {
  std::int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

int days_before_month(int year, int month) {
  return kDaysBeforeMonth[month] + (month > 2 && is_leap_year(year) ? 1 : 0);
}

// The order matters twice: the first field out of range decides the message, and the month must be
// known to be 1..12 before days_in_month uses it as a table index.
void check_date_args(int year, int month, int day) {
  if (year < 1 || year > 9999) throw ValueError("year " + std::to_string(year) + " is out of range");
  if (month < 1 || month > 12) throw ValueError("month must be in 1..12");
  if (day < 1 || day > days_in_month(year, month)) throw ValueError("day is out of range for month");
}

void check_time_args(int hour, int minute, int second, int microsecond) {
  if (hour < 0 || hour > 23) throw ValueError("hour must be in 0..23");
  if (minute < 0 || minute > 59) throw ValueError("minute must be in 0..59");
  if (second < 0 || second > 59) throw ValueError("second must be in 0..59");
  if (microsecond < 0 || microsecond > 999999) throw ValueError("microsecond must be in 0..999999");
}

// Formats up to four ints; arguments the format doesn't mention are ignored by snprintf. The
// returned length is used as it is, so a format must keep its result below the 64 bytes of the
// buffer.
std::string fmt(const char* format, int a, int b = 0, int c = 0, int d = 0) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return std::string(buf, static_cast<std::size_t>(n));
}

// repr() of a timedelta of `us` microseconds, as in Python's range error for offsets.
std::string timedelta_repr(std::int64_t us) {
  std::int64_t rem_us;
  // Flooring leaves only the days negative, as Python normalises a timedelta: -25 hours becomes
  // days=-2, seconds=82800.
  std::int64_t days = floor_div(us, kUsPerDay, rem_us);
  std::int64_t seconds = rem_us / 1000000, micros = rem_us % 1000000;
  std::string args;
  auto add = [&](const char* name, std::int64_t v) {
    if (v == 0) return;
    if (!args.empty()) args += ", ";
    args += std::string(name) + "=" + std::to_string(v);
  };
  add("days", days);
  add("seconds", seconds);
  add("microseconds", micros);
  return "datetime.timedelta(" + (args.empty() ? std::string("0") : args) + ")";
}

// The sign is taken off first so that the fields are split from the magnitude: -5400000000 gives
// "-01:30". Flooring here would give wrong hours for negative offsets. Seconds appear only when
// they or the microseconds are not 0.
std::string offset_text(std::int64_t offset_us) {
  char sign = '+';
  if (offset_us < 0) {
    sign = '-';
    offset_us = -offset_us;
  }
  int micros = static_cast<int>(offset_us % 1000000);
  std::int64_t secs = offset_us / 1000000;
  int seconds = static_cast<int>(secs % 60);
  int minutes = static_cast<int>((secs / 60) % 60);
  int hours = static_cast<int>(secs / 3600);
  std::string out(1, sign);
  out += fmt("%02d:%02d", hours, minutes);
  if (micros) {
    out += fmt(":%02d.%06d", seconds, micros);
  } else if (seconds) {
    out += fmt(":%02d", seconds);
  }
  return out;
}

// --- fromisoformat, after CPython 3.11's parser (NUL-terminated text, byte offsets) ---

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits and returns the position after them, or nullptr at the first other
// character. Digits are appended to what *var already holds, so callers must set it to 0 first,
// and a failed read may leave a partial value there. The terminating NUL is not a digit, which
// stops a read at the end of the text.
const char* parse_digits(const char* p, int* var, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // The unsigned conversion makes characters below '0' wrap to large values, so one comparison
    // rejects both sides of the digit range.
    unsigned int d = static_cast<unsigned int>(*(p++) - '0');
    if (d > 9) return nullptr;
    *var = *var * 10 + static_cast<int>(d);
  }
  return p;
}

// Ordinal of the Monday that starts ISO week 1, the week holding the year's first Thursday. When 1
// January is a Friday or later (weekday above 3), that week starts on the next Monday. For 2021, a
// Friday start gives 4 January; for 2020, a Wednesday start gives 30 December 2019.
int iso_week1_monday(int year) {
  auto first_day = static_cast<int>(days_before_year(year) + 1);
  int first_weekday = (first_day + 6) % 7;
  int week1_monday = first_day - first_weekday;
  if (first_weekday > 3) week1_monday += 7;
  return week1_monday;
}

// Turns an ISO year, week and weekday into a calendar date, returning 0 or a negative code for the
// part that is out of range. The inputs are taken by value, so the caller may pass the same
// variable as iso_year and as the target of `year`.
int iso_to_ymd(int iso_year, int iso_week, int iso_day, int* year, int* month, int* day) {
  if (iso_year < 1 || iso_year > 9999) return -4;
  if (iso_week <= 0 || iso_week >= 53) {
    bool out_of_range = true;
    // A year has a week 53 only when it starts on a Thursday, or on a Wednesday in a leap year.
    // 2020 was a leap year starting on a Wednesday, so its week 53 is accepted.
    if (iso_week == 53) {
      int first_weekday = weekday(Date{iso_year, 1, 1});
      if (first_weekday == 3 || (first_weekday == 2 && is_leap_year(iso_year))) out_of_range = false;
    }
    if (out_of_range) return -2;
  }
  if (iso_day <= 0 || iso_day >= 8) return -3;
  int ordinal = iso_week1_monday(iso_year) + (iso_week - 1) * 7 + iso_day - 1;
  // Week 52 or 53 of 9999 (and week 1 of year 1) may fall outside years 1..9999: the date is
  // kept as computed, so the text's other parts are still checked first and the year's range
  // is reported when the value is made, as Python does.
  if (ordinal > 3652059) {
    *year = 10000, *month = 1, *day = ordinal - 3652059;
    return 0;
  }
  if (ordinal < 1) {
    *year = 0, *month = 12, *day = 31 + ordinal;
    return 0;
  }
  Date d = from_ordinal(ordinal);
  *year = d.year;
  *month = d.month;
  *day = d.day;
  return 0;
}

// Reads the date at the start of dtstr; 0 means success and every failure is negative. The first
// character after the year decides whether separators are required throughout, so "2024-0105"
// fails. The year, month and day must be 0 on entry, and only ISO week dates are range-checked
// here; make_date or make_datetime checks the rest.
int parse_isoformat_date(const char* dtstr, std::size_t len, int* year, int* month, int* day) {
  const char* p = parse_digits(dtstr, year, 4);
  if (!p) return -1;
  const bool uses_separator = *p == '-';
  if (uses_separator) ++p;
  if (*p == 'W') {
    ++p;
    int iso_week = 0, iso_day = 0;
    p = parse_digits(p, &iso_week, 2);
    if (!p) return -3;
    // `len` ends the date part, so a week without a day, as in "2024-W01", means its Monday.
    if (static_cast<std::size_t>(p - dtstr) < len) {
      // The short circuit moves p past a character only in the separated form; without separators
      // the day digit is next and must stay unread.
      if (uses_separator && *(p++) != '-') return -2;
      p = parse_digits(p, &iso_day, 1);
      if (!p) return -4;
    } else {
      iso_day = 1;
    }
    int rv = iso_to_ymd(*year, iso_week, iso_day, year, month, day);
    // The shift keeps the week conversion's codes (-2..-4) apart from the parser's own: they
    // become -5..-7.
    return rv ? -3 + rv : 0;
  }
  p = parse_digits(p, month, 2);
  if (!p) return -1;
  if (uses_separator && *(p++) != '-') return -2;
  p = parse_digits(p, day, 2);
  if (!p) return -1;
  return 0;
}

// Reads one to three two-digit fields and an optional fraction, for the time of day and for the
// offset alike. A negative result is a malformed field, 0 means the text ended there, and 1 means
// that another character follows. The caller decides whether that is allowed, since a time
// followed by an offset also yields 1.
int parse_hh_mm_ss_ff(const char* tstr, const char* tstr_end, int* hour, int* minute, int* second,
                      int* microsecond) {
  *hour = *minute = *second = *microsecond = 0;
  const char* p = tstr;
  int* vals[3] = {hour, minute, second};
  bool has_separator = true;
  for (std::size_t i = 0; i < 3; ++i) {
    p = parse_digits(p, vals[i], 2);
    if (!p) return -3;
    // This may read the character at tstr_end itself, which is either the NUL or the start of the
    // offset; that is why the text must be NUL-terminated.
    char c = *(p++);
    // The character after the hour settles the style for the remaining fields: a colon makes
    // colons required, anything else selects the compact form.
    if (i == 0) has_separator = c == ':';
    if (p >= tstr_end) {
      return c != '\0';
    } else if (has_separator && c == ':') {
      continue;
    } else if (c == '.' || c == ',') {
      break;
    } else if (!has_separator) {
      // In the compact form the character just read is the first digit of the next field, so it is
      // given back.
      --p;
    } else {
      return -4;
    }
  }
  std::size_t len_remains = static_cast<std::size_t>(tstr_end - p);
  std::size_t to_parse = len_remains >= 6 ? 6 : len_remains;
  p = parse_digits(p, microsecond, to_parse);
  if (!p) return -3;
  static const int correction[] = {100000, 10000, 1000, 100, 10};
  // Scales a short fraction to microseconds: ".5" reads 5 and becomes 500000, ".123" reads 123 and
  // becomes 123000.
  if (to_parse >= 1 && to_parse < 6) *microsecond *= correction[to_parse - 1];
  while (is_digit(*p)) ++p;  // digits past microseconds are dropped
  return *p != '\0';
}

// Splits the text at the first 'Z', '+' or '-' and parses both sides with parse_hh_mm_ss_ff. It
// returns 0 for a time without an offset, 1 when an offset was read, and a negative code for
// malformed text.
int parse_isoformat_time(const char* dtstr, std::size_t dtlen, int* hour, int* minute, int* second,
                         int* microsecond, int* tzoffset, int* tzmicrosecond) {
  const char* p_end = dtstr + dtlen;
  const char* tzinfo_pos = dtstr;
  do {
    if (*tzinfo_pos == 'Z' || *tzinfo_pos == '+' || *tzinfo_pos == '-') break;
  } while (++tzinfo_pos < p_end);
  int rv = parse_hh_mm_ss_ff(dtstr, tzinfo_pos, hour, minute, second, microsecond);
  if (rv < 0) return rv;
  if (tzinfo_pos >= p_end) return rv == 1 ? -5 : 0;
  if (*tzinfo_pos == 'Z') {
    *tzoffset = 0;
    *tzmicrosecond = 0;
    return *(tzinfo_pos + 1) != '\0' ? -5 : 1;
  }
  // The sign applies to the whole offset, so it is multiplied into the seconds and the
  // microseconds alike: "-01:30" gives -5400 seconds.
  int tzsign = *tzinfo_pos == '-' ? -1 : 1;
  ++tzinfo_pos;
  int tzhour = 0, tzminute = 0, tzsecond = 0;
  rv = parse_hh_mm_ss_ff(tzinfo_pos, p_end, &tzhour, &tzminute, &tzsecond, tzmicrosecond);
  *tzoffset = tzsign * (tzhour * 3600 + tzminute * 60 + tzsecond);
  *tzmicrosecond *= tzsign;
  return rv ? -5 : 1;
}

// Finds the byte index where the date part ends, or -1 when no form fits. The caller must pass at
// least 7 bytes, because s[4] and s[5] are read without a length check. The result is only a guess
// from the shape of the text; parse_isoformat_date then checks the characters.
std::ptrdiff_t find_isoformat_separator(const char* s, std::size_t len) {
  if (len == 7) return 7;
  if (s[4] == '-') {
    if (s[5] == 'W') {
      if (len < 8) return -1;
      if (len > 8 && s[8] == '-') {
        if (len == 9) return -1;
        // A dash at index 8 may start the weekday or be the separator itself. In "2024-W01-10" two
        // digits follow it, so it separates the hour 10 from the date; in "2024-W01-1T10" the
        // weekday belongs to the date and the separator is at 10.
        if (len > 10 && is_digit(s[10])) return 8;
        return 10;
      }
      return 8;
    }
    return 10;
  }
  if (s[4] == 'W') {
    std::size_t idx = 7;
    for (; idx < len; ++idx) {
      if (!is_digit(s[idx])) break;
    }
    if (idx < 9) return static_cast<std::ptrdiff_t>(idx);
    // The separator may itself be a digit, so the parity of the digit run decides. Time fields
    // come in pairs of digits: a run ending at index 10 leaves one pair after a separator at 7,
    // one ending at 11 leaves a pair after a weekday and a separator at 8.
    return idx % 2 == 0 ? 7 : 8;
  }
  return 8;
}

[[noreturn]] void invalid_iso(std::string_view text) {
  throw ValueError("Invalid isoformat string: " + repr(text));
}

// Fills the C structure with its own bases: years from 1900, months and days of the year from 0,
// and Sunday as weekday 0, so the Monday-based 6 becomes (6 + 1) % 7 = 0. A tm_isdst of -1 says
// that daylight saving is unknown.
tm to_tm(const DateTime& dt) {
  tm t{};
  t.tm_year = dt.year - 1900;
  t.tm_mon = dt.month - 1;
  t.tm_mday = dt.day;
  t.tm_hour = dt.hour;
  t.tm_min = dt.minute;
  t.tm_sec = dt.second;
  t.tm_wday = (weekday(dt.date()) + 1) % 7;
  t.tm_yday = day_of_year(dt.date()) - 1;
  t.tm_isdst = -1;
  return t;
}

// Created at the first call and kept for the life of the process. Passing it explicitly keeps
// strftime independent of whatever locale the program has set.
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// A C calendar may report second 60 for a leap second, which make_datetime would reject, so it is
// folded into 59. The checks of make_datetime also turn a year outside 1..9999 into a ValueError.
DateTime from_tm(const tm& t, int microsecond) {
  return make_datetime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                       std::min(t.tm_sec, 59), microsecond);
}

// Python turns a failed C calendar call into OSError "[Errno N] message".
[[noreturn]] void os_error(int code) { throw OSError(errno_message(code)); }

// _PyTime_ObjectToTimeval with half-even rounding.
void split_timestamp(double seconds, time_t& whole, int& micros) {
  if (std::isnan(seconds)) throw ValueError("Invalid value NaN (not a number)");
  double intpart;
  double floatpart = std::modf(seconds, &intpart);
  floatpart *= 1e6;
  double rounded = std::round(floatpart);
  // std::round takes halves away from zero, so an exact half is redone to reach the even
  // neighbour: 2.5 becomes 2 * round(1.25) = 2, and 3.5 becomes 2 * round(1.75) = 4.
  if (std::fabs(floatpart - rounded) == 0.5) rounded = 2.0 * std::round(floatpart / 2.0);
  floatpart = rounded;
  // Rounding can reach a full second, and modf gives a negative fraction for negative input. Both
  // are carried into the whole seconds so that micros stays in 0..999999: -0.25 becomes -1 second
  // and 750000 microseconds.
  if (floatpart >= 1e6) {
    floatpart -= 1e6;
    intpart += 1.0;
  } else if (floatpart < 0) {
    floatpart += 1e6;
    intpart -= 1.0;
  }
  // The check comes before the cast because converting a double that doesn't fit is undefined. The
  // bounds lie just inside the signed 64-bit range, and infinities fail the test too.
  if (!(intpart >= -9.2e18 && intpart <= 9.2e18)) {
    throw OverflowError("timestamp out of range for platform time_t");
  }
  whole = static_cast<time_t>(intpart);
  micros = static_cast<int>(floatpart);
}

}  // namespace

Date make_date(int year, int month, int day) {
  check_date_args(year, month, day);
  return {year, month, day};
}

DateTime make_datetime(int year, int month, int day, int hour, int minute, int second, int microsecond) {
  check_date_args(year, month, day);
  check_time_args(hour, minute, second, microsecond);
  return {year, month, day, hour, minute, second, microsecond};
}

DateTime to_datetime(const Date& d) { return {d.year, d.month, d.day, 0, 0, 0, 0}; }

bool is_leap_year(int year) {
  const auto y = static_cast<unsigned>(year);
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int days_in_month(int year, int month) {
  static const int days[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month];
}

std::int64_t to_ordinal(const Date& d) {
  return days_before_year(d.year) + days_before_month(d.year, d.month) + d.day;
}

Date from_ordinal(std::int64_t ordinal) {
  if (ordinal < 1) throw ValueError("ordinal must be >= 1");
  if (ordinal > kMaxOrdinal) throw ValueError("year 10000 is out of range");
  // CPython's ord_to_ymd: 400-, 100-, 4- and 1-year cycles.
  auto n = static_cast<int>(ordinal - 1);
  // Peels off cycles of 146097, 36524, 1461 and 365 days from the zero-based day number. For
  // 2024-02-29, n = 738944 gives n400 = 5, n100 = 0, n4 = 5 and n1 = 3, so the year is 2001 + 20 +
  // 3 = 2024 and n = 59 days remain.
  int n400 = n / 146097;
  n %= 146097;
  int year = n400 * 400 + 1;
  int n100 = n / 36524;
  n %= 36524;
  int n4 = n / 1461;
  n %= 1461;
  int n1 = n / 365;
  n %= 365;
  year += n100 * 100 + n4 * 4 + n1;
  // The last day of a leap cycle overflows into a fifth part: 2024-12-31 yields n1 = 4 and the
  // year 2025, so the date is the last day of the year before.
  if (n1 == 4 || n100 == 4) return {year - 1, 12, 31};
  // The fourth year of a 4-year cycle is leap, except in the cycle that closes a century (n4 ==
  // 24), where only the last century of the 400 years keeps its leap day.
  bool leap = n1 == 3 && (n4 != 24 || n100 == 3);
  // This estimate is right or one month too high, and the test below corrects it. For n = 59 in a
  // leap year it gives March with 60 days before it; as 60 > 59, the month drops to February,
  // preceding to 31, and the day is 29.
  int month = (n + 50) >> 5;
  int preceding = kDaysBeforeMonth[month] + (month > 2 && leap ? 1 : 0);
  if (preceding > n) {
    --month;
    preceding -= days_in_month(year, month);
  }
  return {year, month, n - preceding + 1};
}

// Ordinal 1 is a Monday, hence the shift by 6. 1970-01-01 has ordinal 719163 and gives 3, a
// Thursday.
int weekday(const Date& d) { return static_cast<int>((to_ordinal(d) + 6) % 7); }
int isoweekday(const Date& d) { return weekday(d) + 1; }
int day_of_year(const Date& d) { return days_before_month(d.year, d.month) + d.day; }

std::int64_t to_epoch_us(const DateTime& dt) {
  std::int64_t days = to_ordinal(dt.date()) - kEpochOrdinal;
  std::int64_t secs = dt.hour * 3600 + dt.minute * 60 + dt.second;
  return days * kUsPerDay + secs * 1000000 + dt.microsecond;
}

// The day count is floored, so the time of day is never negative, even before 1970. The ordinal is
// tested here first so that callers get an OverflowError rather than the ValueError of
// from_ordinal.
DateTime from_epoch_us(std::int64_t us) {
  std::int64_t rem;
  std::int64_t days = floor_div(us, kUsPerDay, rem);
  const std::int64_t ordinal = days + kEpochOrdinal;
  if (ordinal < 1 || ordinal > kMaxOrdinal) throw OverflowError("date value out of range");
  Date d = from_ordinal(ordinal);
  std::int64_t secs = rem / 1000000;
  return {d.year, d.month, d.day, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
          static_cast<int>(secs % 60), static_cast<int>(rem % 1000000)};
}

std::int64_t to_ns(const DateTime& dt) {
  std::int64_t ns;
  // Every valid datetime fits int64 as microseconds, but not as nanoseconds, so the overflow can
  // only arise in this multiplication.
  if (__builtin_mul_overflow(to_epoch_us(dt), std::int64_t{1000}, &ns)) {
    throw OverflowError("datetime out of range for nanoseconds: " + isoformat(dt));
  }
  return ns;
}

// Flooring also holds before the epoch: -1 ns becomes -1 microsecond, not 0. The remainder is
// dropped.
DateTime from_ns(std::int64_t ns) {
  std::int64_t rem;
  return from_epoch_us(floor_div(ns, 1000, rem));
}

DateTime add_microseconds(const DateTime& dt, std::int64_t microseconds) {
  std::int64_t us;
  if (__builtin_add_overflow(to_epoch_us(dt), microseconds, &us)) throw OverflowError("date value out of range");
  return from_epoch_us(us);
}

DateTime add_seconds(const DateTime& dt, double seconds) {
  // timedelta(seconds=s): whole seconds exactly, the fraction through one float product,
  // the leftover rounded half-even against the running total.
  if (std::isnan(seconds)) throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(seconds)) throw OverflowError("cannot convert float infinity to integer");
  double intpart;
  double frac = std::modf(seconds, &intpart);
  // The limit exceeds the span of years 1..9999 (about 3.2e11 seconds), so it rejects no shift
  // that could succeed, and it keeps the multiplication by 1000000 within int64.
  if (std::fabs(intpart) > 1e12) throw OverflowError("date value out of range");
  std::int64_t us = static_cast<std::int64_t>(intpart) * 1000000;
  double ip2;
  double leftover = std::modf(1e6 * frac, &ip2);
  us += static_cast<std::int64_t>(ip2);
  if (leftover != 0.0) {
    double whole = std::round(leftover);
    // On an exact half the parity of the running total decides, so that the sum comes out even. A
    // total of 0 with leftover 0.5 adds 2 * round(0.25) = 0; a total of 1 adds 2 * round(0.75) - 1
    // = 1 and ends at 2.
    if (std::fabs(whole - leftover) == 0.5) {
      int odd = static_cast<int>(us & 1);
      whole = 2.0 * std::round((leftover + odd) * 0.5) - odd;
    }
    us += static_cast<std::int64_t>(whole);
  }
  return add_microseconds(dt, us);
}

Date add_days(const Date& d, std::int64_t days) {
  std::int64_t ordinal = to_ordinal(d) + days;
  if (ordinal < 1 || ordinal > kMaxOrdinal) throw OverflowError("date value out of range");
  return from_ordinal(ordinal);
}

// The difference is taken in integers and divided once. Spans above 2^53 microseconds, about 285
// years, can lose their last digits in the double.
double seconds_between(const DateTime& a, const DateTime& b) {
  return static_cast<double>(to_epoch_us(b) - to_epoch_us(a)) / 1e6;
}

double timestamp_utc(const DateTime& dt) { return static_cast<double>(to_epoch_us(dt)) / 1e6; }

DateTime from_timestamp_local(double seconds) {
  time_t whole;
  int micros;
  split_timestamp(seconds, whole, micros);
  tm t{};
  if (!localtime_r(&whole, &t)) os_error(errno);
  return from_tm(t, micros);
}

DateTime from_timestamp_utc(double seconds) {
  time_t whole;
  int micros;
  split_timestamp(seconds, whole, micros);
  tm t{};
  if (!gmtime_r(&whole, &t)) os_error(errno);
  return from_tm(t, micros);
}

DateTime now_local() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  return from_tm(t, static_cast<int>(ts.tv_nsec / 1000));
}

DateTime utcnow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  gmtime_r(&ts.tv_sec, &t);
  return from_tm(t, static_cast<int>(ts.tv_nsec / 1000));
}

Date today_local() { return now_local().date(); }

// Only differences between two results mean anything; the clock's starting point is arbitrary, and
// setting the system time doesn't make it jump.
double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string isoformat(const Date& d) { return fmt("%04d-%02d-%02d", d.year, d.month, d.day); }

std::string isoformat(const DateTime& dt, std::string_view sep, TimeSpec timespec,
                      std::optional<std::int64_t> utc_offset_us) {
  std::string out = fmt("%04d-%02d-%02d", dt.year, dt.month, dt.day);
  out.append(sep);
  if (timespec == TimeSpec::automatic) {
    timespec = dt.microsecond ? TimeSpec::microseconds : TimeSpec::seconds;
  }
  switch (timespec) {
    case TimeSpec::hours: out += fmt("%02d", dt.hour); break;
    case TimeSpec::minutes: out += fmt("%02d:%02d", dt.hour, dt.minute); break;
    case TimeSpec::seconds: out += fmt("%02d:%02d:%02d", dt.hour, dt.minute, dt.second); break;
    case TimeSpec::milliseconds:
      // Milliseconds are cut, not rounded: 999999 microseconds print as .999, so no carry into the
      // seconds is needed.
      out += fmt("%02d:%02d:%02d.%03d", dt.hour, dt.minute, dt.second, dt.microsecond / 1000);
      break;
    default:
      out += fmt("%02d:%02d:%02d.%06d", dt.hour, dt.minute, dt.second, dt.microsecond);
      break;
  }
  if (utc_offset_us) out += offset_text(*utc_offset_us);
  return out;
}

std::string str(const Date& d) { return isoformat(d); }
std::string str(const DateTime& dt) { return isoformat(dt, " "); }

DateTime IsoDateTime::utc() const {
  // Offsets count east of UTC, so they are subtracted: 10:00+02:00 gives 08:00. Near the ends of
  // the year range this can throw OverflowError, as with 0001-01-01T00:00+01:00.
  return utc_offset_us ? add_microseconds(value, -*utc_offset_us) : value;
}

IsoDateTime datetime_fromisoformat(std::string_view text) {
  ValidUtf8 valid(text);
  std::string s(valid.view());  // NUL-terminated for the parser's look-ahead
  std::size_t cps = 0;
  // Counts characters rather than bytes for the minimum length. Seven characters take at least
  // seven bytes, which meets the precondition of find_isoformat_separator.
  for (std::size_t i = 0; i < s.size(); ++cps) decode_utf8(s, i);
  if (cps < 7) invalid_iso(text);
  const char* dt = s.c_str();
  const std::size_t len = s.size();
  std::ptrdiff_t sep = find_isoformat_separator(dt, len);
  if (sep < 0) invalid_iso(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  int tzoffset = 0, tzusec = 0;
  int rv = parse_isoformat_date(dt, static_cast<std::size_t>(sep), &year, &month, &day);
  if (rv == 0 && len > static_cast<std::size_t>(sep)) {
    // The separator may be any one character, multi-byte ones included.
    std::size_t after = static_cast<std::size_t>(sep);
    decode_utf8(s, after);
    rv = parse_isoformat_time(dt + after, len - after, &hour, &minute, &second, &microsecond,
                              &tzoffset, &tzusec);
  }
  if (rv < 0) invalid_iso(text);
  IsoDateTime result;
  // 1 means that an offset was read. Its range is checked before make_datetime sees the fields, so
  // a text with both a bad offset and a bad month reports the offset.
  if (rv == 1) {
    std::int64_t offset = tzoffset == 0 ? 0 : std::int64_t{tzoffset} * 1000000 + tzusec;
    if (offset >= kUsPerDay || offset <= -kUsPerDay) {
      throw ValueError(
          "offset must be a timedelta strictly between -timedelta(hours=24) and "
          "timedelta(hours=24), not " + timedelta_repr(offset) + ".");
    }
    result.utc_offset_us = offset;
  }
  result.value = make_datetime(year, month, day, hour, minute, second, microsecond);
  return result;
}

Date date_fromisoformat(std::string_view text) {
  ValidUtf8 valid(text);
  std::string s(valid.view());
  const std::size_t len = s.size();
  int year = 0, month = 0, day = 0;
  int rv = -1;
  // These are the lengths of the accepted forms: 7 for "2024W01", 8 for "20240105", "2024-W01" and
  // "2024W011", 10 for "2024-01-05" and "2024-W01-5". For other lengths rv stays -1 and the text
  // is rejected.
  if (len == 7 || len == 8 || len == 10) {
    rv = parse_isoformat_date(s.c_str(), len, &year, &month, &day);
  }
  if (rv < 0) invalid_iso(text);
  return make_date(year, month, day);
}

std::string strftime(const DateTime& dt, std::string_view format) {
  // Python substitutes %f, %z and %Z itself, then hands the rest to the C library.
  std::string f;
  f.reserve(format.size() + 8);
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A '%' at the very end has no directive letter and is copied as it stands.
    if (c != '%' || i + 1 == format.size()) {
      f.push_back(c);
      continue;
    }
    char n = format[++i];
    if (n == 'f') {
      f += fmt("%06d", dt.microsecond);
    } else if (n == 'z' || n == 'Z') {
      // naive: empty
    } else {
      // Both characters are consumed together, so "%%f" reaches the C library as an escaped
      // percent sign followed by a plain f and isn't mistaken for the microseconds directive.
      f.push_back('%');
      f.push_back(n);
    }
  }
  if (f.empty()) return {};
  tm t = to_tm(dt);
  std::vector<char> buf(1024);
  for (;;) {
    std::size_t n = strftime_l(buf.data(), buf.size(), f.c_str(), &t, c_locale());
    // strftime_l returns 0 both when the buffer is too small and when the result is empty. The
    // buffer is therefore doubled only up to 256 times the format's length; a 0 at that size is
    // taken as an empty result, which ends the loop.
    if (n > 0 || buf.size() >= 256 * f.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

std::string strftime(const Date& d, std::string_view format) { return strftime(to_datetime(d), format); }

}  // namespace vx::py
