// Lenient date-time parsing and to_datetime.
//
// Accepted texts (blanks around them ignored, letters in any case):
//   ISO forms: 2024-01-31, 2024-01, 2024, 20240131, each with an optional time after "T" or a
//     blank: 10:05, 10:05:30, 10:05:30.123456789 (a comma may stand for the point), then an
//     optional zone: Z, UTC, GMT, +03:00, +0300, +03 (the value is moved to UTC);
//   2024/01/31 and 2024.01.31;
//   numeric dates with the year last, separated by "/", "." or "-": 01/31/2024, 31.01.2024,
//     1-31-24; ambiguous ones are read month first (day first with dayfirst), a first
//     number above 12 is read as the day; two-digit years: 00-68 -> 20xx, 69-99 -> 19xx;
//   month names (English, full or three letters): Jan 31, 2024; 31 Jan 2024; 31-Jan-2024;
//     January 2024; with an optional leading weekday: Wed, 31 Jan 2024 10:00:00 GMT;
//   any of the above with a time, also with AM/PM: 01/31/2024 10:05 PM.
// A value must be a real calendar date and lie in 1677-09-21 .. 2262-04-11 (nanoseconds in
// int64).
#pragma once

#include "platform/frame/column.h"
#include "platform/frame/convert.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::frame {

// The shape of a parsed text: which date order and separators it used. Values of a column
// are read in the layout of its first value; all ISO forms count as one layout.
struct DateLayout {
  enum class Order : std::uint8_t { iso, ymd, mdy, dmy, named_mdy, named_dmy, named_my };
  Order order = Order::iso;
  char sep = '-';  // separator of the date fields (' ' for named months)
  bool two_digit_year = false;
  bool has_time = false;  // only used to describe the layout in messages
  bool has_seconds = false;

  bool compatible(const DateLayout& o) const noexcept;
  // The layout written as strftime directives ("%m/%d/%Y %H:%M"), for messages.
  std::string describe() const;
};

struct ParsedDateTime {
  std::int64_t ns = 0;
  DateLayout layout;
};

enum class DayOrder : std::uint8_t { month_first, day_first };

// One text; nullopt when it is not a date in an accepted form or out of range. `hint` fixes
// the reading of numeric dates (mdy or dmy) where the text itself does not decide.
std::optional<ParsedDateTime> parse_datetime(std::string_view text, DayOrder order = DayOrder::month_first,
                                             const DateLayout* hint = nullptr);

// strptime with Python's directives %Y %y %m %d %H %I %M %S %f %p %b %B %a %A %j %z %%
// (numbers may have fewer digits, blanks in the format match any run of blanks, letters
// match in any case); nullopt when the text does not match.
std::optional<std::int64_t> parse_datetime_format(std::string_view text, std::string_view format);

struct ToDatetimeOptions {
  Errors errors = Errors::raise;
  bool dayfirst = false;
  std::string format;  // strptime format; empty = inferred from the first value
};

// Datetime columns stay; int64 and float64 are nanoseconds since the epoch; texts are parsed
// in the layout of the first present text (when it has one; otherwise each text alone);
// the texts "", "NaT", "nat", "NaN", "nan", "None", "none", "NULL", "null" and missing cells
// give NaT. Under raise a value that cannot be read throws ValueError ("Unknown datetime
// string format, unable to parse: abc, at position 2", "time data \"13/01/2024\" doesn't
// match format \"%m/%d/%Y\", at position 1", "Out of bounds nanosecond timestamp: ...");
// coerce gives NaT; ignore returns the column unchanged.
Column to_datetime(const Column& col, const ToDatetimeOptions& options = {});

// How many values of a text column to_datetime without a format might read as dates, counted up
// to `enough`: a text that fails the byte checks every parse begins with (a missing or NaT text,
// a first word that is no month or weekday name, a first number that opens no date) is not
// counted, so that "fewer than `enough`" is certain without parsing. Columns of other types
// answer `enough` (their values are read by other rules).
std::size_t count_possible_dates(const Column& col, std::size_t enough);

}  // namespace vx::frame
