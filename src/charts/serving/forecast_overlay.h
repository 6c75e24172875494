// The forecast stage of a chart answer: the plotted frame's date and value columns are
// forecast and, when the forecast is valid, drawn onto the chart after its own traces as a
// shaded band ("_forecast_upper", "_forecast_lower") and a dashed orange line ("Forecast"),
// the legend placed above the plot unless the chart placed its own.
// A declined forecast draws nothing and prints "[Forecast] skipped for chart=...". The
// forecast member is the result's dictionary form in both cases; a drawn forecast whose points
// are coarser buckets than the line's own (a sparse daily line forecast by week) also carries
// "bucket": "W" or "M", the bucket each point totals.
#pragma once

#include "charts/serving/chart_json.h"

#include <string>
#include <string_view>

namespace vx::charts {

// The first numeric (integer, floating-point or boolean) column of `df`, skipping the one named
// `excluded_col` (ignoring case); "" when there is none.
std::string _fallback_y_column(const vx::frame::Frame& df, std::string_view excluded_col);

// The bucket the line's own points stand for, by their dates in `ds_col`: "M" when every one
// is the midnight of a month's first day, "W" when every one is a Monday's midnight, else "D"
// (no frame, column or date included).
std::string line_bucket(const vx::frame::Frame* df, std::string_view ds_col);

// The overlay for `chart_id` (named in the skip line).
ForecastOverlay forecast_overlay(std::string chart_id);

}  // namespace vx::charts
