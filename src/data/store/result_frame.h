// A DuckDB result read into a data frame, column by column.
#pragma once

#include "platform/frame/frame.h"
#include "platform/sql/duckdb_result.h"

namespace vx::store {

// Integers (every width) int64, or float64 when they hold NULLs or exceed int64; floats,
// decimals and huge integers float64 (NULL is NaN); booleans bool, or object (true/false/None)
// with NULLs; text, blobs (raw bytes), intervals, times and every other type as text (NULL is
// None); dates and timestamps with and without zone datetime64[ns] in UTC (NULL is NaT).
frame::Frame result_to_frame(sql::duckdb::Result& result);

}  // namespace vx::store
