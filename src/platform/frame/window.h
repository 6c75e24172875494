// Row-offset and moving-window operations on one column: shift, diff, cumulative sums and
// rolling windows over the last k rows, with the frame library's numerics.
#pragma once

#include "platform/frame/column.h"

#include <cstdint>
#include <optional>

namespace vx::frame {

// Values moved down by `periods` rows (up when negative); the rows left empty are missing
// (int64 becomes float64, bool object) or `fill`.
Column shift(const Column& col, std::int64_t periods = 1);
Column shift(const Column& col, std::int64_t periods, const Scalar& fill);

// value - value `periods` rows earlier, as float64 (NaN where either is missing); booleans
// give their exclusive or in an object column, as the frame library's diff does; date-times
// and time spans give time spans (timedelta, NaT where either is missing).
Column diff(const Column& col, std::int64_t periods = 1);

// Running sums skipping missing values (which stay missing): int64 and bool give int64,
// float64 gives float64, timedelta timedelta; date-times and texts raise TypeError.
Column cumsum(const Column& col);

enum class RollingFunc { sum, mean, min, max, count, std, var };

// Each row's window is itself and the window - 1 rows before it; a result needs
// min_periods present values (default: window), else NaN; count gives the present values
// wherever the window holds min_periods rows (default 0). float64 results. ±inf count as
// missing values, except for count. Date-times and time spans can only be counted (DataError).
Column rolling(const Column& col, std::size_t window, RollingFunc func,
               std::optional<std::size_t> min_periods = std::nullopt);

}  // namespace vx::frame
