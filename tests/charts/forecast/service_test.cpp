// The forecast run: model and horizon normalisation, reason codes, points and the dictionary
// form.
#include "charts/forecast/service.h"

#include "platform/frame/civil_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::charts::forecast {
namespace {

using frame::Column;
using frame::Frame;
using Json = vx::json::Json;
namespace civil = frame::civil;

// `n` consecutive days from 2024-01-01 (a Monday) with the values 10, 12, 14, ...
Frame daily(std::size_t n) {
  std::vector<std::int64_t> ds;
  std::vector<double> v;
  const std::int64_t start = civil::days_from_civil(2024, 1, 1) * civil::kNsPerDay;
  for (std::size_t i = 0; i < n; ++i) {
    ds.push_back(start + static_cast<std::int64_t>(i) * civil::kNsPerDay);
    // The values lie exactly on a line, so the expected forecasts can be worked out by hand: the
    // value for day index i is 10 + 2 * i.
    v.push_back(10.0 + 2.0 * static_cast<double>(i));
  }
  return Frame::from_columns({{"Day", Column::datetime(ds)}, {"Sales", Column::float64(v)}});
}

TEST(ForecastRun, ModelNames) {
  // Letter case is ignored but blanks are not trimmed, so " ets" is an unknown name. Unknown names
  // and values that are not text fall back to "auto" instead of raising an error.
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "auto"}, {"", "auto"},   {"ETS", "ets"}, {" ets", "auto"}, {"prophet", "auto"},
      {5, "auto"},       {0, "auto"},    {"Naive", "naive"}, {"moving_average", "moving_average"},
  };
  for (const auto& [model, want] : cases) EXPECT_EQ(normalize_model(model), want) << model.dump();
}

TEST(ForecastRun, Horizons) {
  // The result is held between 1 and 60. Fractions are cut off, not rounded (6.9 gives 6), and
  // text may have blanks around it. 1000000000000 does not fit 32 bits and must still end at 60,
  // so it has to be limited before any narrowing.
  const std::vector<std::pair<Json, std::size_t>> cases = {
      {0, 1}, {-4, 1}, {61, 60}, {1000000000000, 60}, {6.9, 6}, {"12", 12}, {" 7 ", 7}, {true, 1},
  };
  for (const auto& [h, want] : cases) EXPECT_EQ(normalize_horizon(h), want) << h.dump();
  // Unlike the model name, an unreadable horizon throws. The text "6.5" is refused although the
  // number 6.9 is accepted. Any exception type passes here.
  for (const Json& bad : {Json("six"), Json("6.5"), Json(nullptr), Json::array(), Json(1e300)})
    EXPECT_ANY_THROW(normalize_horizon(bad)) << bad.dump();
}

TEST(ForecastRun, InvalidResults) {
  const Frame df = daily(30);
  const Frame no_rows = Frame::from_columns({{"Day", Column::datetime({})}, {"Sales", Column::float64({})}});
  // The blocked type comes second and in mixed case, so both the whole list and the case folding
  // are exercised.
  const std::vector<std::string> pie = {"scatter", "Pie"};
  struct Case {
    const char* name;
    ForecastResult r;
    const char* reason;
  };
  // The blocked row must stay first, because the check after the loop reads cases[0]. The cap of 5
  // in the last row lies below the eight buckets a forecast needs.
  const Case cases[] = {
      {"blocked trace type", run_forecast(&df, "Day", "Sales", "ets", 6, pie), "unsupported_chart_type"},
      {"no rows", run_forecast(&no_rows, "Day", "Sales"), "empty_dataframe"},
      {"no frame", run_forecast(nullptr, "Day", "Sales"), "empty_dataframe"},
      {"misspelled date", run_forecast(&df, "Dya", "Sales"), "x_column_not_found"},
      {"cap below minimum", run_forecast(&df, "Day", "Sales", "auto", 6, std::nullopt, 5), "insufficient_points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.r.valid);
    EXPECT_EQ(c.r.reason, c.reason);
    EXPECT_EQ(c.r.model_applied, "");
    EXPECT_EQ(c.r.freq, "");
    EXPECT_EQ(c.r.history_points, 0u);
    EXPECT_TRUE(c.r.forecast_points.empty());
    EXPECT_FALSE(c.r.mape.has_value());
  }
  // An invalid result still tells which model was asked for, while the applied model stays blank.
  EXPECT_EQ(cases[0].r.model_requested, "ets");
}

TEST(ForecastRun, ValidResults) {
  const Frame df = daily(30);
  // Thirty days end on 2024-01-30 with the value 68, so the three forecasts are 70, 72 and 74,
  // with the mean 72.
  const ForecastResult line = run_forecast(&df, "Day", "Sales", "linear_trend", 3);
  ASSERT_TRUE(line.valid);
  EXPECT_EQ(line.reason, "");
  EXPECT_EQ(line.model_applied, "linear_trend");
  EXPECT_EQ(line.freq, "D");
  EXPECT_EQ(line.history_points, 30u);
  // This has to stop the test on a mismatch, since the lines below index the points.
  ASSERT_EQ(line.forecast_points.size(), 3u);
  // 10 + 2 * 30 = 70 on the day after the last one; the fit is exact (MAPE 0).
  EXPECT_EQ(line.forecast_points[0].ds, "2024-01-31T00:00:00");
  EXPECT_EQ(line.forecast_points[2].ds, "2024-02-02T00:00:00");
  EXPECT_DOUBLE_EQ(line.forecast_points[0].yhat, 70.0);
  EXPECT_DOUBLE_EQ(line.forecast_points[1].yhat, 72.0);
  // The band's floor: 1 % of the mean forecast 72, times 1.96, rounded to 4 places.
  EXPECT_DOUBLE_EQ(line.forecast_points[0].yhat_upper, 71.4112);
  // The half-width is 1.96 * 0.72 = 1.4112, taken off 70 here and added to it above.
  EXPECT_DOUBLE_EQ(line.forecast_points[0].yhat_lower, 68.5888);
  // The comparison also requires that a value is present; an unset MAPE would not equal 0.
  EXPECT_EQ(line.mape, 0.0);

  const std::vector<std::string> types = {"scatter"};
  const ForecastResult automatic = run_forecast(&df, "Day", "Sales", "auto", 6, types);
  ASSERT_TRUE(automatic.valid);
  EXPECT_EQ(automatic.model_requested, "auto");
  // rfind with position 0 looks at the start of the text alone, so this tests for the prefix and
  // leaves open which model was chosen.
  EXPECT_EQ(automatic.reason.rfind("auto_", 0), 0u) << automatic.reason;
  EXPECT_EQ(automatic.forecast_points.size(), 6u);
}

TEST(ForecastRun, LongDailyHistoryIsRebucketedWeekly) {
  const Frame df = daily(6000);
  const ForecastResult r = run_forecast(&df, "Day", "Sales", "naive", 2);
  ASSERT_TRUE(r.valid);
  // 6,000 days from a Monday make 857 full weeks and one day, and the run reports the buckets it
  // used, not the rows it was given.
  EXPECT_EQ(r.history_points, 858u);
  EXPECT_EQ(r.freq, "W-MON");
}

TEST(ForecastRun, Dictionary) {
  const Frame df = daily(10);
  ForecastResult r = run_forecast(&df, "Day", "Sales", "naive", 1);
  const Json d = forecast_to_dict(r);
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  // Comparing lists checks the order of the keys as well as their names. Two names differ from the
  // struct: model_requested becomes requested_model and model_applied becomes applied_model.
  EXPECT_EQ(keys, (std::vector<std::string>{"valid", "reason", "requested_model", "applied_model", "freq",
                                            "history_points", "forecast_points", "mape"}));
  std::vector<std::string> point_keys;
  for (const auto& [k, v] : d["forecast_points"][0].items()) point_keys.push_back(k);
  EXPECT_EQ(point_keys, (std::vector<std::string>{"ds", "yhat", "yhat_lower", "yhat_upper"}));
  // The tenth value is 10 + 2 * 9 = 28, which the naive model repeats.
  EXPECT_EQ(d["forecast_points"][0]["yhat"], 28.0);
  // An unset MAPE keeps its key and is written as null.
  r.mape.reset();
  EXPECT_TRUE(forecast_to_dict(r)["mape"].is_null());
}

}  // namespace
}  // namespace vx::charts::forecast
