// The primary dimension of a chart's store query: the drill step of the request, else the
// chart's x column, time dimension or series dimension, with the time grain of line, area and
// scatter charts as a date operation or a standardised date column.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;
// {"column", "alias", "op"}: op null groups by the column's own values.
using QueryDimension = Json;

// 1. `next_col` and `next_op` both non-empty: {next_col, "drill_<col>_<op>", next_op}, used
//    exactly as given, nothing else read.
// 2. Else the base column is the first non-empty of the chart's "x_column", the legacy view's
//    "time_dim" and "series_dim" (trimmed); none: nullopt.
// 3. For "line", "area", "scatter" whose base column is exactly the time dimension and does not
//    begin with "std_": the grain of "_compiler_hints" as an operation (day/date -> "date",
//    week/month -> "year-month", quarter -> "year-quarter", year -> "year", anything else
//    "year-month"); "date" and "year" read "std_date"/"std_year" when `available_cols` holds it
//    (any case), otherwise {base, "drill_<base>_<op with _ for ->", op}.
// 4. Otherwise {base, base, null}.
// Pure: reads nothing but its arguments. The legacy coercion's failures pass to the caller.
std::optional<QueryDimension> _metric_sql_dimension_for_chart(const Json& metric_spec, const Json& chart_config,
                                                              std::string_view family_name,
                                                              const Json& next_col = nullptr,
                                                              const Json& next_op = nullptr,
                                                              const std::vector<std::string>& available_cols = {});

// Whether a grouping operation cuts a date into periods ("year", "quarter", "month",
// "year-quarter", "year-month", "date", any case): such buckets are drawn in time order, every
// one of them, never ranked or cut to a top N.
bool is_time_grain(const Json& op);

}  // namespace vx::charts
