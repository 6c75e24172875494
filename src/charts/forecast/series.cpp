// Series preparation: lenient conversion, frequency inference, bucketing and future dates.
#include "charts/forecast/series.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/convert.h"
#include "platform/frame/date_ops.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/group_by.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>

namespace vx::charts::forecast {

namespace civil = frame::civil;
using frame::Column;
using frame::Frame;
using frame::kNaT;

namespace {

// Turns two raw columns into a history that a model can use, and continues that history with
// future dates. prepare_series converts both columns once, infers a frequency from the readable
// dates, sums the values per bucket and coarsens the buckets while there are too many.
// _future_dates then steps on from a last date by a frequency code. Dates are int64 nanoseconds
// with kNaT for a missing one, so date steps are integer arithmetic on kDay.
constexpr std::int64_t kDay = civil::kNsPerDay;

// Converted columns of one frame: the date and value columns read once and shared by every
// bucketing of a preparation (each bucketing reads the same input, so converting it again
// would only repeat the work).
struct Converted {
  Column ds;  // datetime
  Column y;   // numeric
};

Converted convert(const Frame& df, std::string_view ds_col, std::string_view y_col) {
  return {_safe_datetime(df.column(ds_col)), _safe_numeric(df.column(y_col))};
}

bool number_missing(const Column& y, std::size_t i) { return y.is_null(i); }

Frame empty_series() {
  return Frame::from_columns({{"ds", Column::datetime({})}, {"y", Column::float64({})}});
}

// One mask drops a row from both columns when its date or its value is missing, which keeps keys
// and values aligned. With "M", 10 on 2024-01-05 and 5 on 2024-01-20 become the single row
// 2024-01-01 with 15.
Frame bucket(const Converted& c, std::string_view freq) {
  const std::size_t n = c.ds.size();
  std::vector<std::uint8_t> keep(n, 0);
  std::size_t kept = 0;
  const auto& ns = c.ds.ints();
  for (std::size_t i = 0; i < n; ++i) {
    if (ns[i] != kNaT && !number_missing(c.y, i)) keep[i] = 1, ++kept;
  }
  if (kept == 0) return empty_series();
  const std::string f = _normalize_freq(freq);
  const frame::DateGrain grain =
      f == "M" ? frame::DateGrain::month : (f == "W" ? frame::DateGrain::week : frame::DateGrain::day);
  Column keys = frame::date_floor(c.ds.filter(keep), grain);
  Column values = c.y.filter(keep);
  const Frame rows = Frame::from_columns({{"ds", std::move(keys)}, {"y", std::move(values)}});
  return frame::group_by(rows, {"ds"}, {{"y", frame::AggFunc::sum, "y"}});
}

Frame failure_frame() { return Frame(); }

PreparedSeries failure(std::string_view reason) { return {failure_frame(), "", std::string(reason)}; }

std::size_t readable_dates(const Column& ds) {
  std::size_t k = 0;
  for (std::int64_t v : ds.ints()) k += v != kNaT;
  return k;
}

std::size_t readable_numbers(const Column& y) { return y.size() - y.null_count(); }

// Floor division keeps the result within 0 to kDay - 1 before 1970 too: -1 ns gives kDay - 1,
// where truncating division would give -1.
std::int64_t time_of_day(std::int64_t ns) { return ns - civil::floor_div(ns, kDay) * kDay; }

std::int64_t month_start(std::int64_t year, std::int64_t month) {
  // month may run past 12: carry into the years.
  const std::int64_t m0 = month - 1;
  // Year 2024 with month 14 gives m0 = 13, a carry of 1 and so 2025, and month 13 - 12 + 1 = 2.
  const std::int64_t y = year + civil::floor_div(m0, 12);
  const unsigned m = static_cast<unsigned>(m0 - civil::floor_div(m0, 12) * 12 + 1);
  return civil::days_from_civil(y, m, 1) * kDay;
}

}  // namespace

Column _safe_datetime(const Column& series) {
  try {
    frame::ToDatetimeOptions options;
    options.errors = frame::Errors::coerce;
    return frame::to_datetime(series, options);
  } catch (...) {
    // A conversion that throws yields a column of the same length with no date in it, so callers
    // count zero readable dates instead of handling an exception.
    return Column::datetime(std::vector<std::int64_t>(series.size(), kNaT));
  }
}

Column _safe_numeric(const Column& series) {
  try {
    return frame::to_numeric(series, frame::Errors::coerce);
  } catch (...) {
    return Column::float64(std::vector<double>(series.size(), std::nan("")));
  }
}

std::string infer_frequency(const Column* series) {
  if (series == nullptr || series->size() == 0) return "D";
  std::vector<std::int64_t> dates;
  dates.reserve(series->size());
  if (series->type() == frame::Type::datetime) {
    for (std::int64_t v : series->ints())
      if (v != kNaT) dates.push_back(v);
  } else {
    const Column converted = _safe_datetime(*series);
    for (std::int64_t v : converted.ints())
      if (v != kNaT) dates.push_back(v);
  }
  if (!std::is_sorted(dates.begin(), dates.end())) std::sort(dates.begin(), dates.end());
  // Only distinct dates in ascending order give meaningful gaps: a repeated date would add a gap
  // of zero and pull the median down.
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

  if (dates.size() >= 3) {
    try {
      if (auto code = frame::infer_freq(Column::datetime(dates))) return *code;
    } catch (...) {
      // An inference that fails counts as no regular spacing.
    }
  }
  if (dates.size() < 2) return "D";
  std::vector<std::int64_t> gaps;
  gaps.reserve(dates.size() - 1);
  for (std::size_t i = 1; i < dates.size(); ++i) gaps.push_back(dates[i] - dates[i - 1]);
  if (gaps.empty()) return "D";
  std::sort(gaps.begin(), gaps.end());
  const std::size_t k = gaps.size();
  // The mean of the two middle gaps, kept exact as twice the median.
  const long double twice_median = k % 2 == 1 ? 2.0L * gaps[k / 2]
                                              : static_cast<long double>(gaps[k / 2 - 1]) + gaps[k / 2];
  // The limits are doubled to match twice_median. Gaps of 7, 7 and 30 days have the median 7, so
  // 14 days is compared with 4 and then 20, giving "W"; gaps of 1 and 5 days sum to 6 and also
  // give "W".
  if (twice_median <= 2.0L * 2 * kDay) return "D";
  if (twice_median <= 2.0L * 10 * kDay) return "W";
  return "M";
}

std::string _normalize_freq(std::string_view freq) {
  const std::string f = py::upper(freq.empty() ? std::string_view("D") : freq);
  // The first letter alone decides, so "MS" becomes "M" and "W-MON" becomes "W", while "10D"
  // begins with a digit and falls through to "D".
  if (!f.empty() && f[0] == 'M') return "M";
  if (!f.empty() && f[0] == 'W') return "W";
  return "D";
}

Frame _bucket_by_freq(const Frame& df, std::string_view ds_col, std::string_view y_col, std::string_view freq) {
  return bucket(convert(df, ds_col, y_col), freq);
}

PreparedSeries prepare_series(const Frame* df, std::string_view ds_col, std::string_view y_col,
                              std::size_t max_points) {
  // The checks run in this order because each relies on the one before: a frame must exist before
  // its columns are looked up, and both columns must exist before they are read.
  if (df == nullptr || df->empty()) return failure(kEmptyDataframe);
  if (!df->has_column(ds_col)) return failure(kXColumnNotFound);
  if (!df->has_column(y_col)) return failure(kYColumnNotFound);

  // Text categories that cannot hold two dates (codes, names, hashes) are known by their first
  // bytes: no column of dates is made for them.
  if (frame::count_possible_dates(df->column(ds_col), 2) < 2) return failure(kXNotDatetime);
  // The values are read only for dates that can be bucketed.
  Converted c{_safe_datetime(df->column(ds_col)), Column()};
  // Counts the dates that really converted, after the cheaper look at the raw column above. Two is
  // the fewest that have a gap between them.
  if (readable_dates(c.ds) < 2) return failure(kXNotDatetime);
  c.y = _safe_numeric(df->column(y_col));
  // Numbers are counted without regard to their dates, so fewer rows than this may have both; the
  // MIN_POINTS check below catches that case.
  if (readable_numbers(c.y) < 2) return failure(kYNotNumeric);

  const std::string base_freq = infer_frequency(c.ds);
  Frame series = bucket(c, base_freq);
  // Each coarser pass starts again from the converted rows, not from the previous buckets. With
  // the default limit, 6000 consecutive days exceed 5000 and become fewer than 900 weeks, so the
  // monthly pass is not reached.
  if (series.num_rows() > max_points) series = bucket(c, "W");
  if (series.num_rows() > max_points) series = bucket(c, "M");
  if (series.num_rows() > max_points) series = series.tail(static_cast<std::int64_t>(max_points));
  // This applies after the cut to max_points, so a max_points below MIN_POINTS cannot succeed.
  if (series.num_rows() < MIN_POINTS) return failure(kInsufficientPoints);

  series = series.reset_index(true);
  // Inferred again from the buckets, because coarsening may have turned a daily history into a
  // weekly or monthly one. It has to happen before series is moved into the result.
  std::string freq = infer_frequency(series.column("ds"));
  return {std::move(series), std::move(freq), ""};
}

std::vector<std::int64_t> _future_dates(std::int64_t last_date_ns, std::size_t horizon, std::string_view freq) {
  std::vector<std::int64_t> out;
  out.reserve(horizon);
  const std::string f = _normalize_freq(freq);
  if (f == "M") {
    const civil::DateTime t = civil::from_ns(last_date_ns);
    const std::int64_t tod = time_of_day(last_date_ns);
    // Counting from the month start avoids days that a shorter month lacks: after 2024-01-31 10:00
    // comes 2024-02-01 10:00, then 2024-03-01 10:00.
    for (std::size_t k = 1; k <= horizon; ++k)
      out.push_back(month_start(t.year, static_cast<std::int64_t>(t.month) + static_cast<std::int64_t>(k)) + tod);
  } else if (f == "W") {
    const std::int64_t start = last_date_ns + 7 * kDay;
    const int wd = civil::weekday(civil::floor_div(start, kDay));
    // Moves forward to a Monday unless start is one already. From Wednesday 2024-01-03, start is
    // Wednesday 2024-01-10 with wd 2, so 5 days are added and the first date is Monday 2024-01-15.
    const std::int64_t first = start + static_cast<std::int64_t>((7 - wd) % 7) * kDay;
    for (std::size_t k = 0; k < horizon; ++k) out.push_back(first + static_cast<std::int64_t>(k) * 7 * kDay);
  } else {
    for (std::size_t k = 1; k <= horizon; ++k) out.push_back(last_date_ns + static_cast<std::int64_t>(k) * kDay);
  }
  return out;
}

}  // namespace vx::charts::forecast
