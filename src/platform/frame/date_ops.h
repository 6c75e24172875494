// Operations on datetime columns: calendar parts, period starts, strftime text, regular
// date sequences and the frame library's frequency inference.
#pragma once

#include "platform/frame/column.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::frame {

enum class DatePart { year, quarter, month, day, hour, minute, second, weekday, dayofyear };

// int64 parts (weekday: Monday 0 .. Sunday 6); float64 with NaN where a timestamp is NaT.
// TypeError for a column that is not datetime.
Column date_part(const Column& datetimes, DatePart part);

enum class DateGrain { year, quarter, month, week, day, hour, minute, second };

// Each timestamp moved back to the start of its period (weeks start on Monday); NaT stays.
Column date_floor(const Column& datetimes, DateGrain grain);

// Python's strftime of each timestamp (microseconds, "C" locale); NaT gives a missing text.
Column strftime(const Column& datetimes, std::string_view format);

// `periods` timestamps from `start` for the frequencies "D", "<n>D", "H", "T", "S",
// "W-MON".."W-SUN" (the first on or after start), "MS" (month starts, the first on or after
// start) and "M" (month ends); the time of day of start is kept. ValueError otherwise.
Column date_range(std::int64_t start_ns, std::size_t periods, std::string_view freq);

// The frequency code of a strictly increasing regular sequence, as the frame library infers
// it: "D", "10D", "W-MON", "MS", "M", "QS-JAN", "Q-DEC", "AS-JAN", "A-DEC", "B", "H",
// "15T", "S", "WOM-1MON", ...; nullopt for an irregular, unsorted or repeating sequence.
// ValueError "Need at least 3 dates to infer frequency" for fewer than three values.
std::optional<std::string> infer_freq(const Column& datetimes);

}  // namespace vx::frame
