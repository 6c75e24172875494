// The forecast models on their worked figures: model choice, fit error, band, the baseline
// models and exponential smoothing.
#include "charts/forecast/algorithms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vx::charts::forecast {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Pointwise;

// Most figures are written to six decimals or more, so half a unit of the sixth place accepts
// rounding and nothing larger.
constexpr double kTol = 5e-7;

// The end value is included. Repeated adding of a fractional step can land a hair above `to`, and
// the 1e-9 slack keeps that last value in. The step must be positive, or the loop does not end.
// Example: range(2, 20, 2) gives ten values, 2 to 20.
Values range(double from, double to, double step = 1.0) {
  Values out;
  for (double v = from; v <= to + 1e-9; v += step) out.push_back(v);
  return out;
}

// Returns the upper side after checking that the lower side is equally wide, so the tables need
// one width per step. It indexes lower and upper by the length of yhat, so both must be at least
// that long.
Values half_widths(const ModelResult& m) {
  Values out;
  for (std::size_t i = 0; i < m.yhat.size(); ++i) {
    EXPECT_NEAR(m.yhat[i] - m.lower[i], m.upper[i] - m.yhat[i], 1e-12) << "band not symmetric at " << i;
    out.push_back(m.upper[i] - m.yhat[i]);
  }
  return out;
}

// The length check comes first because the loop indexes `want` by the size of `got`. A failed
// ASSERT leaves this helper alone; the calling test goes on with its next check.
void expect_values(const Values& got, const Values& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], kTol) << what << " [" << i << "]";
}

// Every worked figure of the models: forecasts, fitted values and band half-widths.
TEST(ForecastModels, WorkedFigures) {
  // The results are stored by value, so the model calls run while the table is being built, before
  // the loop names a row.
  struct Case {
    const char* name;
    ModelResult result;
    Values yhat;
    Values fitted;     // empty: not checked
    Values half;       // empty: not checked
  };
  Values periodic = range(1, 7);
  periodic.insert(periodic.end(), periodic.begin(), periodic.end());
  // The moving average of 1..9 has a window of 3, with shorter windows at the start: 1, (1 + 2) /
  // 2 = 1.5, (1 + 2 + 3) / 3 = 2. The Holt row starts at level 10 and trend 2 and fits weights of
  // 0.3 for the level and 0.1 for the trend: 10 + 2 = 12, then level 0.3 * 10 + 0.7 * 12 = 11.4
  // plus trend 1.94 = 13.34. The constant row has no residuals, so its width is the floor: 1.96 *
  // 0.07 = 0.1372, times sqrt(2) for the second step.
  const Case cases[] = {
      {"naive 3,5,4", forecast_naive({3, 5, 4}, 2), {4, 4}, {4, 4, 4}, {}},
      {"moving average 1..9", forecast_moving_average(range(1, 9), 2), {8, 8}, {1, 1.5, 2, 3, 4, 5, 6, 7, 8}, {}},
      {"line 2..20", forecast_linear_trend(range(2, 20, 2), 3), {22, 24, 26}, range(2, 20, 2),
       // residuals 0: the floor, 1 % of the forecast mean 24, sets the width
       {1.96 * 0.24, 1.96 * 0.24 * std::sqrt(2.0), 1.96 * 0.24 * std::sqrt(3.0)}},
      {"holt 10,12,14", _ets_double({10, 12, 14}, 2), {16.461126, 18.335792}, {12, 13.34, 14.8378}, {}},
      {"holt single value", _ets_double({5}, 3), {5, 5, 5}, {5}, {0.098, 0.1385929, 0.1697409}},
      {"holt constant", _ets_double({7, 7, 7, 7, 7}, 2), {7, 7}, {7, 7, 7, 7, 7}, {0.1372, 0.1940301}},
      {"holt-winters period 3", _ets_triple({10, 20, 30, 12, 22, 32, 14, 24, 34}, 4, 3),
       {15.094607, 25.534673, 36.014865, 16.816961}, {}, {}},
      {"ets periodic daily", forecast_ets(periodic, 3, "D"), {1, 2, 3}, periodic, {0.0392, 0.0554371, 0.0678963}},
  };
  for (const Case& c : cases) {
    // The helper messages say just "yhat" or "fitted", so the trace is what ties a failure to its
    // row.
    SCOPED_TRACE(c.name);
    expect_values(c.result.yhat, c.yhat, "yhat");
    if (!c.fitted.empty()) expect_values(c.result.fitted, c.fitted, "fitted");
    if (!c.half.empty()) expect_values(half_widths(c.result), c.half, "half-width");
    EXPECT_EQ(c.result.lower.size(), c.yhat.size());
  }
}

TEST(ForecastModels, HoltWintersStartsFromTheFirstSeasons) {
  // The season means are 20, 22 and 24. Level 20, trend (22 - 20) / 3 = 0.666667 and the first
  // seasonal offset 10 - 20 = -10 add up to the first fitted value, 10.666667.
  const ModelResult m = _ets_triple({10, 20, 30, 12, 22, 32, 14, 24, 34}, 4, 3);
  expect_values({m.fitted[0], m.fitted[1], m.fitted[2]}, {10.666667, 21.113333, 31.3926}, "first fitted");
  // One season only: the trend starts at 0, so the first fitted value is the first observation.
  const ModelResult one = _ets_triple({10, 20, 30, 12}, 1, 3);
  // Level 20, trend 0 and offset -10 give 10.
  EXPECT_DOUBLE_EQ(one.fitted[0], 10.0);
}

TEST(ForecastModels, MovingAverageWindow) {
  // n up to 8 -> 2, 21 and more -> 7: the level is the mean of the last w values.
  EXPECT_DOUBLE_EQ(forecast_moving_average(range(1, 8), 1).yhat[0], 7.5);
  // The window has reached its cap of 7 here: 15..21 has the mean 18. Thirty values still use
  // seven, 24..30, with the mean 27.
  EXPECT_DOUBLE_EQ(forecast_moving_average(range(1, 21), 1).yhat[0], 18.0);
  EXPECT_DOUBLE_EQ(forecast_moving_average(range(1, 30), 1).yhat[0], 27.0);
}

TEST(ForecastModels, ConstantHistoryGivesAFlatForecast) {
  // Parentheses matter: this is twelve copies of 42, while braces would make a list of the two
  // numbers 12 and 42.
  const Values flat(12, 42.0);
  for (const ModelResult& m : {forecast_naive(flat, 3), forecast_moving_average(flat, 3),
                               forecast_linear_trend(flat, 3), forecast_ets(flat, 3, "M")})
    EXPECT_THAT(m.yhat, Pointwise(DoubleNear(1e-9), Values(3, 42.0)));
}

TEST(ForecastModels, EtsTakesTheSeasonalFormOnlyWithTwoSeasons) {
  Values pattern = {5, 9, 2, 7, 3, 8, 1, 6, 4, 10, 2, 9};
  Values months23 = pattern;
  // Leaving out the last value gives 23 months, one short of two seasons of 12.
  months23.insert(months23.end(), pattern.begin(), pattern.end() - 1);
  Values months24 = pattern;
  months24.insert(months24.end(), pattern.begin(), pattern.end());
  // The expected side comes from the smoothing function itself, so this pins which form is chosen
  // and not its figures.
  EXPECT_THAT(forecast_ets(months23, 2, "MS").yhat, Pointwise(DoubleNear(1e-12), _ets_double(months23, 2).yhat));
  EXPECT_THAT(forecast_ets(months24, 2, "MS").yhat,
              Pointwise(DoubleNear(1e-12), _ets_triple(months24, 2, 12).yhat));
}

TEST(ForecastAccuracy, Mape) {
  struct Case {
    Values actual, fitted;
    std::optional<double> want;
  };
  // Rows whose actual value is 0 are skipped: 100 against 90 and 50 against 55 are both 10 % off,
  // so the mean is 10. The error is taken relative to the magnitude of the actual value, so -10
  // against -12 gives +20, and the result is rounded to two places (66.67). With nothing left to
  // average, or with unequal lengths, there is no result.
  const Case cases[] = {
      {{100, 0, 50}, {90, 5, 55}, 10.0}, {{3}, {1}, 66.67}, {{-10}, {-12}, 20.0}, {{4, 5}, {4, 5}, 0.0},
      {{0, 0}, {1, 2}, std::nullopt},    {{}, {}, std::nullopt}, {{1, 2}, {1}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(compute_mape(c.actual, c.fitted), c.want);
  // NaN does not compare equal to itself, so this case cannot sit in the table above.
  EXPECT_TRUE(std::isnan(*compute_mape({NAN, 1}, {1, 1})));
}

TEST(ForecastAccuracy, Band) {
  // The residual spread and the 1 % floor both come to 1 here, so the half-widths are 1.96 and
  // 1.96 * sqrt(2) = 2.7718585.
  auto [lower, upper] = _confidence_band({100, 100}, {1, -1}, 2);
  EXPECT_THAT(lower, ElementsAre(DoubleNear(98.04, 1e-9), DoubleNear(97.2281414, kTol)));
  EXPECT_THAT(upper, ElementsAre(DoubleNear(101.96, 1e-9), DoubleNear(102.7718585, kTol)));
  // A negative forecast uses its mean's magnitude for the floor.
  auto [nl, nu] = _confidence_band({-5, -5, -5}, {0}, 3);
  EXPECT_THAT(nu, ElementsAre(DoubleNear(-5 + 0.098, kTol), DoubleNear(-5 + 0.1385929, kTol),
                              DoubleNear(-5 + 0.1697409, kTol)));
  // Mean 0 and equal residuals: no width at all.
  auto [zl, zu] = _confidence_band({1, -1}, {3, 3, 3}, 2);
  // The spread is measured around the residuals' own mean, so three equal residuals of 3 count as
  // 0.
  EXPECT_THAT(zl, ElementsAre(1, -1));
  EXPECT_THAT(zu, ElementsAre(1, -1));
  // Residual spread above the floor is used unchanged: std of 0, 10 is 5.
  auto [wl, wu] = _confidence_band({10}, {0, 10}, 1);
  // The divisor is n, not n - 1: sqrt((25 + 25) / 2) = 5, where a sample deviation would give
  // about 7.07.
  EXPECT_NEAR(wu[0] - 10, 1.96 * 5, 1e-12);
  auto [el, eu] = _confidence_band({}, {}, 0);
  EXPECT_TRUE(el.empty() && eu.empty());
}

TEST(ForecastChoice, PeriodTrendSeasonality) {
  EXPECT_EQ(infer_period("MS"), 12);
  EXPECT_EQ(infer_period("W-MON"), 52);
  EXPECT_EQ(infer_period("D"), 7);
  EXPECT_EQ(infer_period(""), 7);
  EXPECT_EQ(infer_period("m"), 12);
  // These values rise as steadily as 1..20 below, which does count as a trend, so the length of
  // the history matters too.
  EXPECT_FALSE(detect_trend({1, 2, 3}));
  EXPECT_FALSE(detect_trend(Values(10, 0.0)));
  EXPECT_TRUE(detect_trend(range(1, 20)));
  EXPECT_FALSE(detect_trend(Values(10, 3.0)));
  // A period of 1 has no season to repeat, however long the history is.
  EXPECT_FALSE(detect_seasonality(range(1, 20), 1));
  EXPECT_TRUE(detect_seasonality({1, 2, 3, 1, 2, 3}, 3));   // n exactly two seasons
  EXPECT_FALSE(detect_seasonality({1, 2, 3, 1, 2}, 3));     // fewer than two seasons
  EXPECT_FALSE(detect_seasonality({5, 5, 5, 1, 2, 3}, 3));  // a constant stretch
}

TEST(ForecastChoice, SelectModelAuto) {
  Values pattern = {5, 9, 2, 7, 3, 8, 1, 6, 4, 10, 2, 9};
  Values months24 = pattern;
  months24.insert(months24.end(), pattern.begin(), pattern.end());
  Values months23(months24.begin(), months24.end() - 1);
  Values weeks103, weeks104;
  // The value at position 3 of each 52-week year is 150, the others lie between 100 and 106. The
  // spike repeats once in 104 weeks, which makes the yearly pattern stand out.
  for (int i = 0; i < 104; ++i) weeks104.push_back(100 + (i % 52 == 3 ? 50 : i % 7));
  weeks103.assign(weeks104.begin(), weeks104.end() - 1);
  using Choice = std::pair<std::string, std::string>;
  struct Case {
    const char* name;
    Values y;
    const char* freq;
    Choice want;
  };
  // The rows sit on both sides of the limits. Up to 15 values the length decides alone: 1..15 is a
  // perfect line, yet its reason is short_series and not trend_detected. One month or one week
  // less than two seasons turns ets into moving_average.
  const Case cases[] = {
      {"7 values", range(1, 7), "D", {"naive", "short_series"}},
      {"8 values", range(1, 8), "D", {"linear_trend", "short_series"}},
      {"15 values", range(1, 15), "D", {"linear_trend", "short_series"}},
      {"24 monthly, two seasons", months24, "MS", {"ets", "seasonal_period_12"}},
      {"23 monthly, no trend", months23, "MS", {"moving_average", "stable_series"}},
      {"20 monthly, trend", range(1, 20), "MS", {"ets", "trend_detected"}},
      {"constant daily", Values(30, 100.0), "D", {"moving_average", "stable_series"}},
      {"103 weekly", weeks103, "W-MON", {"moving_average", "stable_series"}},
      {"104 weekly", weeks104, "W-MON", {"ets", "seasonal_period_52"}},
  };
  for (const Case& c : cases) EXPECT_EQ(select_model_auto(c.y, c.freq), c.want) << c.name;
}

}  // namespace
}  // namespace vx::charts::forecast
