// The forecast run: a frame's date and value columns to a forecast result (model, frequency,
// history length, one point with its band per future period, fit error), and the result's
// dictionary form carried by chart answers. Data problems give an invalid result with a reason
// code; an unreadable horizon or a failing model throws.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include "charts/forecast/series.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts::forecast {

inline constexpr std::array<std::string_view, 5> SUPPORTED_MODELS = {"auto", "ets", "linear_trend", "naive",
                                                                     "moving_average"};
inline constexpr std::int64_t kMaxHorizon = 60;

struct ForecastPoint {
  std::string ds;  // YYYY-MM-DDTHH:MM:SS
  double yhat = 0.0;
  double yhat_lower = 0.0;
  double yhat_upper = 0.0;
};

struct ForecastResult {
  bool valid = false;
  std::string reason;
  std::string model_requested;
  std::string model_applied;
  std::string freq;
  std::size_t history_points = 0;
  std::vector<ForecastPoint> forecast_points;
  std::optional<double> mape;
};

// The requested model after normalisation: "auto" for a false value (null, "", 0, false) or a
// text form, lower-cased, outside SUPPORTED_MODELS.
std::string normalize_model(const vx::json::Json& model);

// The horizon made an integer (floats truncated, whole decimal texts read) and held to 1..60.
// Throws (vx::py ValueError/OverflowError, std::invalid_argument) when it is not a number.
std::size_t normalize_horizon(const vx::json::Json& horizon);

// The forecast of `df` (null: no frame). Trace types, when given and not empty, are checked
// first ("unsupported_chart_type" for a blocked one).
ForecastResult run_forecast(const frame::Frame* df, std::string_view ds_col, std::string_view y_col,
                            const vx::json::Json& model = "auto", const vx::json::Json& horizon = 6,
                            std::optional<std::span<const std::string>> trace_types = std::nullopt,
                            std::size_t max_points = DEFAULT_MAX_POINTS);

// {"valid", "reason", "requested_model", "applied_model", "freq", "history_points",
// "forecast_points": [{"ds", "yhat", "yhat_lower", "yhat_upper"}...], "mape" (null when none)}.
vx::json::Json forecast_to_dict(const ForecastResult& result);

}  // namespace vx::charts::forecast
