// Series preparation of the forecasts: a date column and a value column of any frame turned into
// an evenly bucketed history (one row per day, Monday-started week or month holding the sum of
// the values that fall into it), with the frequency code of that history, and the dates that
// follow a history. Bad data is reported as a reason code, never thrown.
#pragma once

#include "platform/frame/frame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts::forecast {

// The fewest buckets a usable history has, and the default bound on buckets.
inline constexpr std::size_t MIN_POINTS = 8;
inline constexpr std::size_t DEFAULT_MAX_POINTS = 5000;

// Reason codes of a failed preparation.
inline constexpr std::string_view kEmptyDataframe = "empty_dataframe";
inline constexpr std::string_view kXColumnNotFound = "x_column_not_found";
inline constexpr std::string_view kYColumnNotFound = "y_column_not_found";
inline constexpr std::string_view kXNotDatetime = "x_not_datetime";
inline constexpr std::string_view kYNotNumeric = "y_not_numeric";
inline constexpr std::string_view kInsufficientPoints = "insufficient_points";

// The lenient conversions: dates stay, date texts are parsed (in the layout of the first one),
// numbers are nanoseconds since the epoch, anything else is NaT; numbers stay, numeric texts are
// parsed, anything else is NaN. Never throw.
frame::Column _safe_datetime(const frame::Column& series);
frame::Column _safe_numeric(const frame::Column& series);

// The frequency code of a date-time column (missing values ignored): the regular-spacing code
// when at least 3 distinct dates follow one rule ("D", "W-MON", "MS", "10D", ...), else "D", "W"
// or "M" by the median gap (up to 2 days daily, up to 10 days weekly, monthly beyond). "D" for
// an absent (null) or empty column.
std::string infer_frequency(const frame::Column* series);
inline std::string infer_frequency(const frame::Column& series) { return infer_frequency(&series); }

// "M" for codes beginning with M, "W" for W, "D" for anything else (empty included), after
// upper-casing.
std::string _normalize_freq(std::string_view freq);

// Two columns, "ds" (bucket starts at midnight, ascending, distinct) and "y" (bucket sums), of
// the rows whose date and value are both readable; no rows when none is.
frame::Frame _bucket_by_freq(const frame::Frame& df, std::string_view ds_col, std::string_view y_col,
                             std::string_view freq);

struct PreparedSeries {
  frame::Frame series;  // "ds", "y"; no columns and no rows on failure
  std::string freq;     // "" on failure
  std::string reason;   // "" on success
};

// The history of `df` (null: no frame). Over `max_points` buckets it is rebucketed weekly, then
// monthly, and only then cut to its latest `max_points` buckets.
PreparedSeries prepare_series(const frame::Frame* df, std::string_view ds_col, std::string_view y_col,
                              std::size_t max_points = DEFAULT_MAX_POINTS);
inline PreparedSeries prepare_series(const frame::Frame& df, std::string_view ds_col, std::string_view y_col,
                                     std::size_t max_points = DEFAULT_MAX_POINTS) {
  return prepare_series(&df, ds_col, y_col, max_points);
}

// `horizon` ascending dates after `last_date_ns` (nanoseconds since the epoch), keeping its time
// of day: the following month starts, the Mondays from a week on, or the following days.
std::vector<std::int64_t> _future_dates(std::int64_t last_date_ns, std::size_t horizon, std::string_view freq);

}  // namespace vx::charts::forecast
