// Python's naive datetime and date: civil fields, nanosecond and epoch conversions,
// isoformat / fromisoformat / strftime, clocks and timedelta-style arithmetic.
//
// Values are naive (no time zone), proleptic Gregorian, years 1..9999, microsecond
// precision. Data frames keep datetimes as int64 nanoseconds since 1970-01-01 00:00:00.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::py {

struct Date {
  int year = 1970;
  int month = 1;
  int day = 1;
  auto operator<=>(const Date&) const = default;
};

struct DateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  auto operator<=>(const DateTime&) const = default;
  Date date() const { return {year, month, day}; }
};

// date(y, m, d) / datetime(...) with Python's checks; ValueError "year 0 is out of range",
// "month must be in 1..12", "day is out of range for month", "hour must be in 0..23", ...
Date make_date(int year, int month, int day);
DateTime make_datetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                       int microsecond = 0);
DateTime to_datetime(const Date& d);  // midnight

bool is_leap_year(int year);
int days_in_month(int year, int month);

// date.toordinal() (0001-01-01 is 1) and date.fromordinal() (ValueError outside 1..3652059).
std::int64_t to_ordinal(const Date& d);
Date from_ordinal(std::int64_t ordinal);

int weekday(const Date& d);     // Monday 0 .. Sunday 6
int isoweekday(const Date& d);  // Monday 1 .. Sunday 7
int day_of_year(const Date& d); // 1 .. 366

// Microseconds and nanoseconds since 1970-01-01 00:00:00. from_ns floors to whole
// microseconds; to_ns throws OverflowError outside int64 (1677..2262); from_us throws
// OverflowError "date value out of range" outside years 1..9999.
std::int64_t to_epoch_us(const DateTime& dt);
DateTime from_epoch_us(std::int64_t us);
std::int64_t to_ns(const DateTime& dt);
DateTime from_ns(std::int64_t ns);

// dt + timedelta(seconds=s): s is rounded half-even to microseconds as timedelta does.
// OverflowError "date value out of range" past the year range.
DateTime add_seconds(const DateTime& dt, double seconds);
DateTime add_microseconds(const DateTime& dt, std::int64_t microseconds);
Date add_days(const Date& d, std::int64_t days);

// (b - a).total_seconds()
double seconds_between(const DateTime& a, const DateTime& b);

// The timestamp of a naive datetime read as UTC: (dt - 1970-01-01) / 1 second.
double timestamp_utc(const DateTime& dt);

// datetime.fromtimestamp(t) (local wall time) and datetime.utcfromtimestamp(t); t is rounded
// half-even to microseconds. ValueError for NaN and for years outside 1..9999, OSError when the
// C library's calendar cannot hold the year, OverflowError beyond time_t.
DateTime from_timestamp_local(double seconds);
DateTime from_timestamp_utc(double seconds);

// datetime.now(), datetime.utcnow(), date.today(), time.monotonic().
DateTime now_local();
DateTime utcnow();
Date today_local();
double monotonic_seconds();

enum class TimeSpec { automatic, hours, minutes, seconds, milliseconds, microseconds };

// "2024-01-05"
std::string isoformat(const Date& d);

// "2024-01-05T10:20:30", with ".123456" when microsecond is not 0 (TimeSpec::automatic).
// `sep` stands between date and time. With an offset (microseconds east of UTC) the text
// ends "+HH:MM", "+HH:MM:SS" or "+HH:MM:SS.ffffff", as an aware datetime prints.
std::string isoformat(const DateTime& dt, std::string_view sep = "T",
                      TimeSpec timespec = TimeSpec::automatic,
                      std::optional<std::int64_t> utc_offset_us = std::nullopt);

// str(date), str(datetime): isoformat with a space.
std::string str(const Date& d);
std::string str(const DateTime& dt);

// datetime.fromisoformat as Python 3.11 reads: dates "YYYY-MM-DD", "YYYYMMDD", "YYYY-Www[-D]",
// "YYYYWww[D]"; then any one separator character and a time "HH[:MM[:SS[.fff...]]]" (or
// without colons), fraction after '.' or ',' (1..6 digits kept, more ignored), and "Z" or an
// offset "+HH[:MM[:SS[.ffffff]]]". The value stays as written (wall time); the offset is
// reported, not applied. ValueError "Invalid isoformat string: '<text>'" or Python's range
// messages.
struct IsoDateTime {
  DateTime value;
  std::optional<std::int64_t> utc_offset_us;  // set when the text carries Z or an offset
  // The same instant as naive UTC (value itself when there is no offset).
  DateTime utc() const;
};
IsoDateTime datetime_fromisoformat(std::string_view text);

// date.fromisoformat (Python 3.11): the date forms only.
Date date_fromisoformat(std::string_view text);

// datetime.strftime: %f is the microseconds, %z and %Z are empty (naive values); every other
// directive is the C library's in the "C" locale (English names: %a %A %b %B %p, %c %x %X, ...).
std::string strftime(const DateTime& dt, std::string_view format);
std::string strftime(const Date& d, std::string_view format);

}  // namespace vx::py
