// The forecast models and their helpers: the automatic model choice (period, trend and
// seasonality tests), the fit error and the confidence band, the three baseline models and
// exponential smoothing (Holt's linear method and additive Holt-Winters with fixed constants
// alpha 0.3, beta 0.1, gamma 0.1). Pure functions over arrays of doubles.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::charts::forecast {

using Values = std::vector<double>;

// The four arrays every model answers: point forecasts, lower and upper bounds (one per future
// step each) and fitted values (one per history value).
struct ModelResult {
  Values yhat;
  Values lower;
  Values upper;
  Values fitted;
};

// 12 for frequency codes beginning with M, 52 for W, 7 for anything else (empty included),
// after upper-casing.
int infer_period(std::string_view freq);

// True when the least-squares slope through (i, y[i]) exceeds `threshold` times the mean
// absolute value; false below 4 values or when every value is 0.
bool detect_trend(const Values& y, double threshold = 0.05);

// True when the correlation of y[0..n-period) with y[period..n) is above 0.5; false for
// period < 2, fewer than two seasons, or a constant stretch.
bool detect_seasonality(const Values& y, int period);

// (model name, reason tag): ("naive", "short_series") below 8 values, ("linear_trend",
// "short_series") up to 15, then ("ets", "seasonal_period_<p>"), ("ets", "trend_detected") or
// ("moving_average", "stable_series").
std::pair<std::string, std::string> select_model_auto(const Values& y, std::string_view freq = "M");

// Mean absolute percentage error over the positions whose actual value is not 0, in percent
// rounded half-even to 2 places; none when no position counts or the lengths differ.
std::optional<double> compute_mape(const Values& y_actual, const Values& y_fitted);

// (lower, upper): yhat -/+ z * spread * sqrt(h), spread being the population standard
// deviation of the residuals or, when larger, 1 % of the forecast's mean magnitude.
std::pair<Values, Values> _confidence_band(const Values& yhat, const Values& residuals, std::size_t horizon,
                                           double z = 1.96);

ModelResult forecast_naive(const Values& y, std::size_t horizon);
ModelResult forecast_moving_average(const Values& y, std::size_t horizon);
ModelResult forecast_linear_trend(const Values& y, std::size_t horizon);
ModelResult _ets_double(const Values& y, std::size_t horizon);
ModelResult _ets_triple(const Values& y, std::size_t horizon, int period);
// Holt-Winters when the series is seasonal at the frequency's period with two full seasons,
// else Holt.
ModelResult forecast_ets(const Values& y, std::size_t horizon, std::string_view freq = "M");

}  // namespace vx::charts::forecast
