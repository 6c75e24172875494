// Series preparation and forecast eligibility on small frames: reason codes in their order,
// frequency codes, bucketing and rebucketing over the limit, future dates.
#include "charts/forecast/eligibility.h"
#include "charts/forecast/series.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/date_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::charts::forecast {
namespace {

using frame::Column;
using frame::Frame;
using Json = vx::json::Json;
namespace civil = frame::civil;

// Midnight of a calendar day in nanoseconds, the unit the datetime columns here are built from.
std::int64_t day_ns(int y, unsigned m, unsigned d) { return civil::days_from_civil(y, m, d) * civil::kNsPerDay; }

// The time of day is printed only when there is one, so midnight reads "2024-02-01" and one in the
// afternoon "2024-02-01 13:00:00". A stray time left on a bucket would therefore show up as a
// changed text.
std::string iso(std::int64_t ns) {
  std::string out;
  civil::append(out, ns, ns % civil::kNsPerDay != 0, ' ', 0);
  return out;
}

std::vector<std::string> isos(const Column& ds) {
  std::vector<std::string> out;
  for (std::int64_t v : ds.ints()) out.push_back(iso(v));
  return out;
}

std::vector<std::string> isos(const std::vector<std::int64_t>& ns) { return isos(Column::datetime(ns)); }

// Dates as texts and values as JSON, so that unreadable cells can sit beside readable ones.
Frame frame_of(const std::vector<Json>& dates, const std::vector<Json>& values) {
  return Frame::from_columns({{"d", Column::from_json(dates)}, {"v", Column::from_json(values)}});
}

// `n` dates from `start`, `step_days` apart, each with the value 1.
Frame evenly_spaced(std::int64_t start_ns, std::size_t n, int step_days) {
  std::vector<std::int64_t> ds;
  // The index is widened to a signed 64-bit number before multiplying. 5,999 days are about 5.2e17
  // ns, far beyond a 32-bit integer but well within this one.
  for (std::size_t i = 0; i < n; ++i) ds.push_back(start_ns + static_cast<std::int64_t>(i) * step_days * civil::kNsPerDay);
  // With the value 1 in each row, the sum of a bucket is the number of its rows, which the
  // rebucketing test below relies on.
  return Frame::from_columns({{"d", Column::datetime(ds)}, {"v", Column::float64(std::vector<double>(n, 1.0))}});
}

Frame days(std::size_t n) { return evenly_spaced(day_ns(2024, 1, 1), n, 1); }

TEST(SeriesPreparation, ReasonCodesInTheirOrder) {
  const Frame no_rows = Frame::from_columns({{"d", Column::strings({})}, {"v", Column::float64({})}});
  // Two readable dates in the first two rows and two readable numbers in the last two: both
  // columns pass on their own, but no row is left once both cells are required.
  const Frame two_dates_apart = frame_of({"2024-01-01", "2024-01-02", "x", "y"}, {"a", "b", 1, 2});
  struct Case {
    const char* name;
    // A pointer, so that nullptr can stand for having no frame. The frames it points to must be
    // declared before the table and outlive the loop.
    const Frame* df;
    const char* ds;
    const char* y;
    std::size_t max_points;
    std::string_view reason;
  };
  const Frame unreadable = frame_of({"soon", "later", "never"}, {1, 2, 3});
  const Frame one_date = frame_of({"2024-01-01", "soon", "later"}, {1, 2, 3});
  const Frame text_values = frame_of({"2024-01-01", "2024-01-02", "2024-01-03"}, {"a", "b", 3});
  const Frame seven = days(7);
  const Frame eight = days(8);
  // Three rows but no columns, which still counts as empty.
  const Frame no_columns = Frame::of_rows(3);
  // The order of the checks is empty frame, date column, value column, readable dates, readable
  // numbers, number of buckets. One readable cell in a column is too few, two let it pass. In the
  // last row a limit of 7 rules out the eight buckets that a forecast needs.
  const Case cases[] = {
      {"no frame", nullptr, "d", "v", DEFAULT_MAX_POINTS, kEmptyDataframe},
      {"no rows", &no_rows, "d", "v", DEFAULT_MAX_POINTS, kEmptyDataframe},
      {"no columns", &no_columns, "d", "v", DEFAULT_MAX_POINTS, kEmptyDataframe},
      // The empty frame is reported before a missing column.
      {"missing both on empty", &no_rows, "x", "y", DEFAULT_MAX_POINTS, kEmptyDataframe},
      {"date column missing", &eight, "D", "v", DEFAULT_MAX_POINTS, kXColumnNotFound},
      {"value column missing", &eight, "d", "V", DEFAULT_MAX_POINTS, kYColumnNotFound},
      {"no readable date", &unreadable, "d", "v", DEFAULT_MAX_POINTS, kXNotDatetime},
      {"a single readable date", &one_date, "d", "v", DEFAULT_MAX_POINTS, kXNotDatetime},
      {"one number", &text_values, "d", "v", DEFAULT_MAX_POINTS, kYNotNumeric},
      {"dates and numbers never in one row", &two_dates_apart, "d", "v", DEFAULT_MAX_POINTS, kInsufficientPoints},
      {"seven buckets", &seven, "d", "v", DEFAULT_MAX_POINTS, kInsufficientPoints},
      {"eight buckets", &eight, "d", "v", DEFAULT_MAX_POINTS, ""},
      {"a limit below eight", &eight, "d", "v", 7, kInsufficientPoints},
  };
  for (const auto& c : cases) {
    const PreparedSeries p = prepare_series(c.df, c.ds, c.y, c.max_points);
    EXPECT_EQ(p.reason, c.reason) << c.name;
    // An empty reason marks success. On failure the series must have neither columns nor rows and
    // the frequency must be blank, so that no half-prepared data gets through.
    if (c.reason.empty()) {
      EXPECT_EQ(p.series.columns(), (std::vector<std::string>{"ds", "y"})) << c.name;
      EXPECT_EQ(p.freq, "D") << c.name;
    } else {
      EXPECT_EQ(p.series.num_columns(), 0u) << c.name;
      EXPECT_EQ(p.series.num_rows(), 0u) << c.name;
      EXPECT_EQ(p.freq, "") << c.name;
    }
  }
}

TEST(SeriesPreparation, FrequencyCodes) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> dates;
    std::string freq;
  };
  const std::int64_t mon = day_ns(2024, 1, 1);  // a Monday
  const std::int64_t d = civil::kNsPerDay;
  // Two dates are judged by their gap: 2 days is daily, 10 weekly, 11 monthly. In the median 3 row
  // the sorted distinct dates have gaps of 1, 3 and 30 days. Keeping the repeated date would add a
  // gap of 0 and pull the median down to 2, which is daily, while the mean of 11.3 days would say
  // monthly.
  const Case cases[] = {
      {"none", {}, "D"},
      {"one date", {mon}, "D"},
      {"two dates 2 days apart", {mon, mon + 2 * d}, "D"},
      {"two dates 10 days apart", {mon, mon + 10 * d}, "W"},
      {"two dates 11 days apart", {mon, mon + 11 * d}, "M"},
      // Three regular dates go to the regular-spacing inference, whose code wins.
      {"every ten days", {mon, mon + 10 * d, mon + 20 * d}, "10D"},
      {"consecutive days", {mon, mon + d, mon + 2 * d, mon + 3 * d}, "D"},
      {"Mondays", {mon, mon + 7 * d, mon + 14 * d}, "W-MON"},
      {"month starts", {day_ns(2024, 1, 1), day_ns(2024, 2, 1), day_ns(2024, 3, 1)}, "MS"},
      // Repeats and order do not matter; irregular gaps fall back to the median (3 days).
      {"irregular, median 3 days", {mon + 34 * d, mon, mon + d, mon + 4 * d, mon + 4 * d}, "W"},
      // An even number of gaps takes the mean of the middle two: (2 + 2) / 2 days.
      {"irregular, median 2 days", {mon, mon + d, mon + 3 * d, mon + 5 * d, mon + 35 * d}, "D"},
      {"irregular, median 10.5 days", {mon, mon + d, mon + 11 * d, mon + 22 * d, mon + 72 * d}, "M"},
  };
  for (const auto& c : cases) EXPECT_EQ(infer_frequency(Column::datetime(c.dates)), c.freq) << c.name;
  // A missing column falls back to daily, like an empty one.
  EXPECT_EQ(infer_frequency(nullptr), "D");
}

TEST(SeriesPreparation, NormalisedFrequencies) {
  // Case is ignored and an anchor such as -MON is dropped. Multiples, business days, hours,
  // quarters and years all fall back to daily.
  const std::pair<const char*, const char*> cases[] = {
      {"", "D"},   {"D", "D"},     {"10D", "D"}, {"B", "D"},      {"H", "D"},    {"QS-JAN", "D"},
      {"A-DEC", "D"}, {"W", "W"},  {"W-MON", "W"}, {"w-sun", "W"}, {"MS", "M"}, {"m", "M"},
  };
  for (const auto& [code, normalised] : cases) EXPECT_EQ(_normalize_freq(code), normalised) << code;
}

TEST(SeriesPreparation, BucketsSumTheirRows) {
  // Wednesday 2024-03-06 and Sunday 2024-03-10 share the week of Monday 2024-03-04; a time of day
  // is floored away; unreadable rows are dropped.
  const Frame df = frame_of({"2024-03-06", "2024-03-06 15:30", "2024-03-10", "2024-03-11", "bad", "2024-04-02"},
                            {1.5, 2, "3", 4, 100, "x"});
  // Dropped rows leave no bucket behind: the text "x" takes 2024-04-02 with it, so there is no
  // April, and the 100 beside "bad" appears in no sum. The text "3" is read as a number. By week,
  // 1.5 + 2 + 3 = 6.5; by month, adding 4 gives 10.5. The days between 2024-03-06 and 2024-03-10
  // are not filled in.
  struct Case {
    const char* freq;
    std::vector<std::string> ds;
    std::vector<double> y;
  } cases[] = {
      {"D", {"2024-03-06", "2024-03-10", "2024-03-11"}, {3.5, 3, 4}},
      {"W-MON", {"2024-03-04", "2024-03-11"}, {6.5, 4}},
      {"MS", {"2024-03-01"}, {10.5}},
  };
  for (const auto& c : cases) {
    const Frame s = _bucket_by_freq(df, "d", "v", c.freq);
    EXPECT_EQ(isos(s.column("ds")), c.ds) << c.freq;
    EXPECT_EQ(s.column("y").floats(), c.y) << c.freq;
  }
  // When no row is readable the result is a frame without rows, not an error.
  EXPECT_EQ(_bucket_by_freq(frame_of({"bad"}, {1}), "d", "v", "D").num_rows(), 0u);
}

TEST(SeriesPreparation, CoarserBucketsBeforeHistoryIsCut) {
  // 6,000 days from a Monday: 858 Monday weeks, the last holding one day.
  const PreparedSeries weekly = prepare_series(evenly_spaced(day_ns(2024, 1, 1), 6000, 1), "d", "v");
  ASSERT_EQ(weekly.reason, "");
  // 857 full weeks cover 5,999 days, and the remaining day opens week 858. Hence the first sum is
  // 7 and the last is 1.
  EXPECT_EQ(weekly.series.num_rows(), 858u);
  EXPECT_EQ(weekly.freq, "W-MON");
  EXPECT_EQ(iso(weekly.series.column("ds").ints().front()), "2024-01-01");
  EXPECT_EQ(weekly.series.column("y").floats().front(), 7.0);
  EXPECT_EQ(weekly.series.column("y").floats().back(), 1.0);

  // 400 days over a limit of 30: 400 days and 58 weeks are too many, 14 months are not.
  const PreparedSeries monthly = prepare_series(days(400), "d", "v", 30);
  ASSERT_EQ(monthly.reason, "");
  // 2024 is a leap year, so day 400 is 2025-02-03: twelve months of 2024 plus January and
  // February.
  EXPECT_EQ(monthly.series.num_rows(), 14u);
  EXPECT_EQ(monthly.freq, "MS");

  // 1,000 days over a limit of 20: 33 months, of which the latest 20 are kept, renumbered.
  const PreparedSeries cut = prepare_series(days(1000), "d", "v", 20);
  ASSERT_EQ(cut.reason, "");
  // Day 1,000 is 2026-09-26, which makes 12 + 12 + 9 = 33 months. Counting 20 back from September
  // 2026 leads to February 2025. History is cut from the old end, since the forecast continues
  // from the latest bucket.
  ASSERT_EQ(cut.series.num_rows(), 20u);
  EXPECT_EQ(iso(cut.series.column("ds").ints().front()), "2025-02-01");
  EXPECT_EQ(iso(cut.series.column("ds").ints().back()), "2026-09-01");
  // The kept rows must count from 0 again and not carry on with their positions in the longer
  // series.
  EXPECT_TRUE(cut.series.has_default_index());

  // A limit met exactly is not exceeded: 30 days stay daily.
  EXPECT_EQ(prepare_series(days(30), "d", "v", 30).series.num_rows(), 30u);
}

TEST(SeriesPreparation, ThreeDatesTenDaysApartAreBucketedDaily) {
  // Regular ten-day spacing gives "10D", which normalises to daily.
  const PreparedSeries p = prepare_series(evenly_spaced(day_ns(2024, 1, 1), 9, 10), "d", "v");
  ASSERT_EQ(p.reason, "");
  // The nine dates span 81 days, and the empty days between them get no buckets.
  EXPECT_EQ(p.series.num_rows(), 9u);
  EXPECT_EQ(p.freq, "10D");
  // The last date is 2024-03-21 and the next one follows after one day, not ten, although the code
  // kept in freq is still "10D".
  EXPECT_EQ(isos(_future_dates(p.series.column("ds").ints().back(), 1, p.freq)), (std::vector<std::string>{"2024-03-22"}));
}

TEST(SeriesPreparation, FutureDates) {
  struct Case {
    const char* name;
    std::int64_t last;
    std::size_t horizon;
    const char* freq;
    std::vector<std::string> dates;
  };
  // Thirteen hours, added to a date to show that a month step moves the day and leaves the clock
  // time alone.
  const std::int64_t t = 13 * 3600 * civil::kNsPerSecond;
  // Month steps land on the first of the following months, wherever in the month the last date
  // lies. Week steps land on Mondays: a Monday moves on by seven days, while Wednesday 2024-03-06
  // leads to 2024-03-18 and passes over 2024-03-11.
  const Case cases[] = {
      {"month end", day_ns(2024, 1, 31), 1, "MS", {"2024-02-01"}},
      {"month start", day_ns(2024, 2, 1), 1, "M", {"2024-03-01"}},
      {"over a year end", day_ns(2024, 11, 15), 3, "MS", {"2024-12-01", "2025-01-01", "2025-02-01"}},
      {"from a Monday", day_ns(2024, 3, 4), 2, "W-MON", {"2024-03-11", "2024-03-18"}},
      {"from a Wednesday", day_ns(2024, 3, 6), 1, "W", {"2024-03-18"}},
      {"daily over a year end", day_ns(2024, 12, 31), 3, "D", {"2025-01-01", "2025-01-02", "2025-01-03"}},
      {"quarterly codes are daily", day_ns(2024, 12, 31), 1, "QS-JAN", {"2025-01-01"}},
      {"time of day carries over", day_ns(2024, 1, 31) + t, 1, "MS", {"2024-02-01 13:00:00"}},
      {"no horizon", day_ns(2024, 1, 31), 0, "D", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(isos(_future_dates(c.last, c.horizon, c.freq)), c.dates) << c.name;
}

TEST(ForecastEligibility, TraceTypesThenPreparation) {
  const Frame monthly = Frame::from_columns(
      {{"d", Column::datetime([] {
          std::vector<std::int64_t> v;
          // Twelve month starts give twelve buckets, enough for the minimum of eight.
          for (unsigned m = 1; m <= 12; ++m) v.push_back(day_ns(2024, m, 1));
          return v;
        }())},
       {"v", Column::float64(std::vector<double>(12, 5.0))}});
  const Frame seven = days(7);
  // One blocked type anywhere in the list is enough, in whatever letter case. The types are looked
  // at before the data, so a missing frame reports the chart type when the type is blocked and an
  // empty frame otherwise. An empty list blocks nothing.
  struct Case {
    const char* name;
    const Frame* df;
    const char* ds;
    std::vector<std::string> types;
    bool eligible;
    std::string_view reason;
  } cases[] = {
      {"bar over 12 months", &monthly, "d", {"bar"}, true, ""},
      {"no trace types", &monthly, "d", {}, true, ""},
      {"Pie", &monthly, "d", {"Pie"}, false, kUnsupportedChartType},
      {"PIE", &monthly, "d", {"PIE"}, false, kUnsupportedChartType},
      {"a later blocked type", &monthly, "d", {"scatter", "pie"}, false, kUnsupportedChartType},
      {"indicator", &monthly, "d", {"indicator"}, false, kUnsupportedChartType},
      {"blocked before the data is read", nullptr, "d", {"table"}, false, kUnsupportedChartType},
      {"missing date column", &monthly, "month", {"scatter"}, false, kXColumnNotFound},
      {"seven buckets", &seven, "d", {"scatter"}, false, kInsufficientPoints},
      {"no frame", nullptr, "d", {}, false, kEmptyDataframe},
  };
  for (const auto& c : cases) {
    // The value column is the same in all rows; what varies is the frame, the date column and the
    // types.
    const Eligibility e = is_forecast_eligible(c.df, c.ds, "v", c.types);
    EXPECT_EQ(e.eligible, c.eligible) << c.name;
    EXPECT_EQ(e.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace vx::charts::forecast
