// Forecast models: model choice, fit error, band, baseline and exponential smoothing models.
#include "charts/forecast/algorithms.h"

#include "platform/py/numbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace vx::charts::forecast {

namespace {

// Forecasts a numeric series and judges how well a model fits it. select_model_auto only names a
// model, going by length, then seasonality, then trend; the caller runs the matching function.
// Each model computes its forecasts and fitted values and hands them to finish, which derives the
// band from the residuals. The functions share no mutable state. These three constants weight the
// newest observation in the level, trend and seasonal updates of the smoothing models.
constexpr double kAlpha = 0.3;
constexpr double kBeta = 0.1;
constexpr double kGamma = 0.1;

// Takes a pointer and a count so that callers can average a window without copying it. A count of
// 0 gives 0.0 / 0.0, which is NaN.
double mean(const double* first, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += first[i];
  return sum / static_cast<double>(n);
}

double mean(const Values& v) { return mean(v.data(), v.size()); }

// Least-squares line through (i, y[i]): (slope, intercept).
std::pair<double, double> fit_line(const Values& y) {
  const std::size_t n = y.size();
  // The positions are 0 to n - 1, so their mean has this closed form.
  const double mx = (static_cast<double>(n) - 1.0) / 2.0;
  const double my = mean(y);
  double sxy = 0.0;
  double sxx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = static_cast<double>(i) - mx;
    sxy += dx * (y[i] - my);
    sxx += dx * dx;
  }
  // Needs at least two values, since sxx is 0 for one. For {1, 3, 5}, sxy is 4 and sxx is 2, so
  // the slope is 2 and the intercept 3 - 2 * 1 = 1.
  const double slope = sxy / sxx;
  return {slope, my - slope * mx};
}

// fitted must be at least as long as y.
Values residuals_of(const Values& y, const Values& fitted) {
  Values r(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) r[i] = y[i] - fitted[i];
  return r;
}

ModelResult finish(const Values& y, Values yhat, Values fitted, std::size_t horizon) {
  // The band has to be computed before the next line moves yhat and fitted away.
  auto [lower, upper] = _confidence_band(yhat, residuals_of(y, fitted), horizon);
  return {std::move(yhat), std::move(lower), std::move(upper), std::move(fitted)};
}

}  // namespace

int infer_period(std::string_view freq) {
  // The cast to unsigned char is required because toupper is undefined for negative char values
  // other than EOF.
  const char first = freq.empty() ? 'D' : static_cast<char>(std::toupper(static_cast<unsigned char>(freq[0])));
  if (first == 'M') return 12;
  if (first == 'W') return 52;
  return 7;
}

bool detect_trend(const Values& y, double threshold) {
  if (y.size() < 4) return false;
  const double slope = fit_line(y).first;
  double abs_sum = 0.0;
  for (double v : y) abs_sum += std::fabs(v);
  const double level = abs_sum / static_cast<double>(y.size());
  // Avoids dividing by zero for an all-zero series.
  if (level == 0.0) return false;
  // The slope is judged relative to the level and without its sign, so falling series count too.
  // {10, 11, 12, 13} has slope 1 and level 11.5, about 0.087, which exceeds the default threshold.
  return std::fabs(slope / level) > threshold;
}

bool detect_seasonality(const Values& y, int period) {
  if (period < 2) return false;
  const std::size_t p = static_cast<std::size_t>(period);
  if (y.size() < 2 * p) return false;
  // The number of pairs one period apart: 20 values with period 7 give 13 pairs, y[0] with y[7] up
  // to y[12] with y[19].
  const std::size_t m = y.size() - p;
  // Each stretch is centred on its own mean, so a shift in level between them does not lower the
  // correlation.
  const double ma = mean(y.data(), m);
  const double mb = mean(y.data() + p, m);
  double sab = 0.0;
  double saa = 0.0;
  double sbb = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double a = y[i] - ma;
    const double b = y[i + p] - mb;
    sab += a * b;
    saa += a * a;
    sbb += b * b;
  }
  const double r = sab / std::sqrt(saa * sbb);
  // A constant stretch makes the quotient 0 / 0, which counts as not seasonal.
  if (std::isnan(r)) return false;
  return r > 0.5;
}

std::pair<std::string, std::string> select_model_auto(const Values& y, std::string_view freq) {
  const std::size_t n = y.size();
  if (n < 8) return {"naive", "short_series"};
  if (n <= 15) return {"linear_trend", "short_series"};
  const int period = infer_period(freq);
  // Monthly data needs 24 values to be tested for a season, so 16 to 23 values go straight to the
  // trend test.
  const bool seasonal = n >= 2 * static_cast<std::size_t>(period) && detect_seasonality(y, period);
  if (seasonal) return {"ets", "seasonal_period_" + std::to_string(period)};
  if (detect_trend(y)) return {"ets", "trend_detected"};
  return {"moving_average", "stable_series"};
}

std::optional<double> compute_mape(const Values& y_actual, const Values& y_fitted) {
  if (y_actual.size() != y_fitted.size()) return std::nullopt;
  double sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < y_actual.size(); ++i) {
    const double actual = y_actual[i];
    if (actual == 0.0) continue;  // NaN compares unequal and is counted
    // For actual {100, 0, 50} and fitted {90, 5, 55} the zero is skipped, the other two errors are
    // 0.1 each, and the result is 10.0.
    sum += std::fabs((actual - y_fitted[i]) / actual);
    ++counted;
  }
  if (counted == 0) return std::nullopt;
  const double mape = sum / static_cast<double>(counted) * 100.0;
  return py::round_half_even(mape, 2);
}

std::pair<Values, Values> _confidence_band(const Values& yhat, const Values& residuals, std::size_t horizon,
                                           double z) {
  double sd = 0.0;
  if (residuals.size() > 1) {
    // The residuals are centred first, so a constant offset between the fit and the history does
    // not widen the band.
    const double m = mean(residuals);
    double sq = 0.0;
    for (double r : residuals) sq += (r - m) * (r - m);
    sd = std::sqrt(sq / static_cast<double>(residuals.size()));
  }
  // Keeps the band from collapsing to zero width when the fit is perfect but the forecast is not
  // zero.
  const double floor =
      yhat.empty() ? std::numeric_limits<double>::quiet_NaN() : std::fabs(mean(yhat)) * 0.01;
  // A NaN floor compares false here and leaves sd in charge.
  const double spread = floor > sd ? floor : sd;
  Values lower(horizon);
  Values upper(horizon);
  for (std::size_t h = 1; h <= horizon; ++h) {
    // The margin grows with the square root of the step: with z 1.96 and a spread of 2 it is 3.92
    // at step 1 and 7.84 at step 4.
    const double margin = (z * spread) * std::sqrt(static_cast<double>(h));
    // Steps beyond the end of yhat get NaN bounds instead of reading past the array.
    const double point = h - 1 < yhat.size() ? yhat[h - 1] : std::numeric_limits<double>::quiet_NaN();
    lower[h - 1] = point - margin;
    upper[h - 1] = point + margin;
  }
  return {std::move(lower), std::move(upper)};
}

ModelResult forecast_naive(const Values& y, std::size_t horizon) {
  // The history must not be empty. Every fitted value is this last value too, so the band reflects
  // the spread of the history itself.
  const double last = y.back();
  return finish(y, Values(horizon, last), Values(y.size(), last), horizon);
}

ModelResult forecast_moving_average(const Values& y, std::size_t horizon) {
  const std::size_t n = y.size();
  // A third of the history, held between 2 and 7: 12 values give 4, 30 values give 7.
  const std::size_t w = std::max<std::size_t>(2, std::min<std::size_t>(7, n / 3));
  // A single value is shorter than the smallest window; this limit keeps the pointer below inside
  // the array.
  const std::size_t take = std::min(w, n);
  const double level = mean(y.data() + (n - take), take);
  Values fitted(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The window grows until w values are available: with w = 4, position 2 averages 0 to 2 and
    // position 5 averages 2 to 5. It includes the value being fitted.
    const std::size_t start = i + 1 >= w ? i + 1 - w : 0;
    fitted[i] = mean(y.data() + start, i - start + 1);
  }
  return finish(y, Values(horizon, level), std::move(fitted), horizon);
}

ModelResult forecast_linear_trend(const Values& y, std::size_t horizon) {
  const auto [slope, intercept] = fit_line(y);
  const std::size_t n = y.size();
  Values yhat(horizon);
  // Future positions continue the history's numbering, so {1, 3, 5} is followed by 2 * 3 + 1 = 7.
  for (std::size_t h = 0; h < horizon; ++h) yhat[h] = slope * static_cast<double>(n + h) + intercept;
  Values fitted(n);
  for (std::size_t i = 0; i < n; ++i) fitted[i] = slope * static_cast<double>(i) + intercept;
  return finish(y, std::move(yhat), std::move(fitted), horizon);
}

ModelResult _ets_double(const Values& y, std::size_t horizon) {
  const std::size_t n = y.size();
  // Needs at least one value; the first difference, when there is one, starts the trend.
  double level = y[0];
  double trend = n > 1 ? y[1] - y[0] : 0.0;
  Values fitted;
  fitted.reserve(n);
  for (std::size_t t = 0; t < n; ++t) {
    // Stored before the update, so the fitted value is the prediction made without seeing y[t].
    fitted.push_back(level + trend);
    const double prev_level = level;
    level = kAlpha * y[t] + (1.0 - kAlpha) * (level + trend);
    // Needs the level from before the update. For {10, 12}, the first pass takes the level from 10
    // to 11.4 and the trend from 2 to 0.1 * 1.4 + 0.9 * 2 = 1.94.
    trend = kBeta * (level - prev_level) + (1.0 - kBeta) * trend;
  }
  Values yhat(horizon);
  for (std::size_t i = 0; i < horizon; ++i) yhat[i] = level + (static_cast<double>(i + 1) * trend);
  return finish(y, std::move(yhat), std::move(fitted), horizon);
}

ModelResult _ets_triple(const Values& y, std::size_t horizon, int period) {
  const std::size_t n = y.size();
  const std::size_t p = static_cast<std::size_t>(period);
  // Reads a whole first season, so y must hold at least period values and period must be positive.
  double level = mean(y.data(), p);
  // The change between the first two season means is spread over one period: means of 100 and 107
  // with period 7 give a trend of 1 per step.
  double trend = n >= 2 * p ? (mean(y.data() + p, p) - level) / static_cast<double>(period) : 0.0;
  Values seasonals(p);
  for (std::size_t i = 0; i < p; ++i) seasonals[i] = y[i] - level;
  Values fitted;
  fitted.reserve(n);
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t s_idx = t % p;
    const double s_prev = seasonals[s_idx];
    fitted.push_back((level + trend) + s_prev);
    const double prev_level = level;
    // The old seasonal offset is removed first, so that the level follows the series without its
    // season.
    level = kAlpha * (y[t] - s_prev) + (1.0 - kAlpha) * (level + trend);
    trend = kBeta * (level - prev_level) + (1.0 - kBeta) * trend;
    // Uses the level just updated, so this must stay after the level step. Each slot changes once
    // per season.
    seasonals[s_idx] = kGamma * (y[t] - level) + (1.0 - kGamma) * s_prev;
  }
  Values yhat;
  yhat.reserve(horizon);
  for (std::size_t h = 1; h <= horizon; ++h) {
    // Carries on the history's seasonal position: with 26 values and period 12, the first forecast
    // uses slot 2.
    const std::size_t s_idx = (n + h - 1) % p;
    yhat.push_back((level + static_cast<double>(h) * trend) + seasonals[s_idx]);
  }
  return finish(y, std::move(yhat), std::move(fitted), horizon);
}

ModelResult forecast_ets(const Values& y, std::size_t horizon, std::string_view freq) {
  const int period = infer_period(freq);
  // Repeats the seasonal test of select_model_auto, so the same series and freq lead here to the
  // variant its reason tag names.
  if (detect_seasonality(y, period) && y.size() >= 2 * static_cast<std::size_t>(period))
    return _ets_triple(y, horizon, period);
  return _ets_double(y, horizon);
}

}  // namespace vx::charts::forecast
