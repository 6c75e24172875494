// The forecast stage of a chart answer while no forecast model is built into this server: a
// forecast request is answered like a forecast that declined, never as a failure. The chart
// keeps its own traces, and the forecast member carries the full result form with the reason:
// the chart's own when its data could not be forecast anyway ("unsupported_chart_type",
// "x_column_not_found", "insufficient_points", ...), else "forecast_unavailable".
#pragma once

#include "charts/serving/chart_json.h"

#include <string>
#include <string_view>

namespace vx::charts {

inline constexpr std::string_view kForecastUnavailable = "forecast_unavailable";

// "auto", "ets", "linear_trend", "naive" or "moving_average": the model named by the lower-cased
// text, "auto" for an empty or unknown one.
std::string normalized_forecast_model(std::string_view model);

// The first numeric (integer, floating-point or boolean) column of `df`, skipping the one named
// `excluded_col` (ignoring case); "" when there is none.
std::string _fallback_y_column(const vx::frame::Frame& df, std::string_view excluded_col);

// The overlay for `chart_id` (named in the "[Forecast] skipped for chart=..." line it prints).
ForecastOverlay forecast_unavailable_overlay(std::string chart_id);

}  // namespace vx::charts
