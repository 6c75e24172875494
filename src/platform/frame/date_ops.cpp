// Datetime column operations (see date_ops.h).
#include "platform/frame/date_ops.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/errors.h"
#include "platform/py/datetime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::frame {

namespace {

using civil::floor_div;
using civil::kNsPerDay;
using civil::kNsPerSecond;
// Works on timestamps held as int64 nanoseconds since the epoch, with kNaT marking a missing one.
// Extraction, flooring and formatting go row by row: a value is split into a day number and a time
// of day, the calendar functions turn the day into year, month and day, and the result is packed
// into a new column. Sequence building goes the other way, from a frequency code to timestamps.
// Inference first demands a strictly increasing column, then reduces it to its distinct gaps and
// tries calendar rules for whole-day gaps and plain units for smaller ones. Days are found with
// floor_div, so that moments before 1970 land on the right day.
constexpr std::int64_t kNsPerHour = 3600 * kNsPerSecond;
constexpr std::int64_t kNsPerMinute = 60 * kNsPerSecond;

// Gate for the column operations here: the raw values are handed out only when the type is
// datetime. The reference points into the column, which must stay alive while it is used.
const std::vector<std::int64_t>& require_datetime(const Column& c) {
  if (c.type() != Type::datetime)
    throw TypeError("Can only use .dt accessor with datetimelike values, not " + std::string(c.dtype()));
  return c.ints();
}

std::int64_t day_start(std::int64_t days) { return days * kNsPerDay; }

}  // namespace

Column date_part(const Column& datetimes, DatePart part) {
  const auto& v = require_datetime(datetimes);
  const std::size_t n = v.size();
  // Rows with NaT keep the 0 they start with; it is replaced by NaN below, since one NaT turns the
  // whole result into floats.
  std::vector<std::int64_t> out(n);
  bool nat = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (v[i] == kNaT) {
      nat = true;
      continue;
    }
    const civil::DateTime t = civil::from_ns(v[i]);
    switch (part) {
      case DatePart::year:
        out[i] = t.year;
        break;
      case DatePart::quarter:
        // August: (8 - 1) / 3 + 1 = 3.
        out[i] = (t.month - 1) / 3 + 1;
        break;
      case DatePart::month:
        out[i] = t.month;
        break;
      case DatePart::day:
        out[i] = t.day;
        break;
      case DatePart::hour:
        out[i] = t.hour;
        break;
      case DatePart::minute:
        out[i] = t.minute;
        break;
      case DatePart::second:
        out[i] = t.second;
        break;
      case DatePart::weekday:
        out[i] = civil::weekday(floor_div(v[i], kNsPerDay));
        break;
      case DatePart::dayofyear:
        // The distance from 1 January, plus one so that counting starts at 1: 1 March 2024 is 60
        // days on and gives 61.
        out[i] = floor_div(v[i], kNsPerDay) - civil::days_from_civil(t.year, 1, 1) + 1;
        break;
    }
  }
  if (!nat) return Column::int64(std::move(out));
  std::vector<double> f(n);
  // NaT is looked up in the input again, because a 0 in the parts may be real, such as midnight's
  // hour or a Monday.
  for (std::size_t i = 0; i < n; ++i)
    f[i] = v[i] == kNaT ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(out[i]);
  return Column::float64(std::move(f));
}

Column date_floor(const Column& datetimes, DateGrain grain) {
  const auto& v = require_datetime(datetimes);
  std::vector<std::int64_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::int64_t x = v[i];
    if (x == kNaT) {
      out[i] = kNaT;
      continue;
    }
    const std::int64_t days = floor_div(x, kNsPerDay);
    const civil::Date d = civil::civil_from_days(days);
    switch (grain) {
      case DateGrain::year:
        out[i] = day_start(civil::days_from_civil(d.year, 1, 1));
        break;
      case DateGrain::quarter:
        // First month of the quarter: August gives (8 - 1) / 3 * 3 + 1 = 7, so July.
        out[i] = day_start(civil::days_from_civil(d.year, (d.month - 1) / 3 * 3 + 1, 1));
        break;
      case DateGrain::month:
        out[i] = day_start(civil::days_from_civil(d.year, d.month, 1));
        break;
      case DateGrain::week:
        // The weekday counts from Monday as 0, so subtracting it lands on that week's Monday; a
        // Monday stays where it is.
        out[i] = day_start(days - civil::weekday(days));
        break;
      case DateGrain::day:
        out[i] = day_start(days);
        break;
      case DateGrain::hour:
        // Hours, minutes and seconds have a fixed length, so rounding down to a multiple is enough
        // and no calendar is needed.
        out[i] = floor_div(x, kNsPerHour) * kNsPerHour;
        break;
      case DateGrain::minute:
        out[i] = floor_div(x, kNsPerMinute) * kNsPerMinute;
        break;
      case DateGrain::second:
        out[i] = floor_div(x, kNsPerSecond) * kNsPerSecond;
        break;
    }
  }
  return Column::datetime(std::move(out));
}

Column strftime(const Column& datetimes, std::string_view format) {
  const auto& v = require_datetime(datetimes);
  StringArena a;
  std::vector<NullKind> nulls(v.size(), NullKind::present);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == kNaT) {
      nulls[i] = NullKind::nan;
      // An empty text still goes in, so that the texts stay in step with the null marks, one per
      // row.
      a.push_back({});
      continue;
    }
    a.push_back(vx::py::strftime(vx::py::from_ns(v[i]), format));
  }
  return Column::string(std::move(a), std::move(nulls));
}

namespace {

// Indexed by civil::weekday, Monday first; the order must not change. The month names below are
// indexed by month - 1.
constexpr const char* kWeekdays[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Moves a timestamp by whole months to the first or last day of the target month, keeping its time
// of day. The day of the month it came from is dropped, so there is no 31st to clip in a shorter
// month.
std::int64_t add_months(std::int64_t ns, int months, bool to_end) {
  const std::int64_t days = floor_div(ns, kNsPerDay);
  const std::int64_t tod = ns - days * kNsPerDay;
  const civil::Date d = civil::civil_from_days(days);
  // Months counted in one running number, so year changes need no special case: January 2024 minus
  // one month is 24288 - 1 = 24287, which splits into year 2023 and month 24287 - 24276 + 1 = 12.
  std::int64_t idx = static_cast<std::int64_t>(d.year) * 12 + (d.month - 1) + months;
  const std::int64_t y = floor_div(idx, 12);
  const unsigned m = static_cast<unsigned>(idx - y * 12 + 1);
  const unsigned day = to_end ? civil::days_in_month(y, m) : 1;
  return civil::days_from_civil(y, m, day) * kNsPerDay + tod;
}

}  // namespace

Column date_range(std::int64_t start, std::size_t periods, std::string_view freq) {
  std::vector<std::int64_t> out;
  out.reserve(periods);
  // Every timestamp is computed from the start, not from the one before it. The units with a
  // constant length share this.
  auto fixed = [&](std::int64_t step) {
    for (std::size_t i = 0; i < periods; ++i) out.push_back(start + static_cast<std::int64_t>(i) * step);
  };
  // A leading number is the step and the rest is the unit: "15T" gives 15 and "T". Without digits
  // the step is 1.
  std::int64_t count = 1;
  std::size_t p = 0;
  while (p < freq.size() && freq[p] >= '0' && freq[p] <= '9') ++p;
  if (p > 0) count = std::stoll(std::string(freq.substr(0, p)));
  const std::string_view unit = freq.substr(p);
  if (unit == "D") {
    fixed(count * kNsPerDay);
  } else if (unit == "H") {
    fixed(count * kNsPerHour);
  } else if (unit == "T" || unit == "min") {
    fixed(count * kNsPerMinute);
  } else if (unit == "S") {
    fixed(count * kNsPerSecond);
  } else if (unit.size() == 5 && unit.substr(0, 2) == "W-") {
    // Stays -1 when the three letters name no weekday, which is then refused as an invalid
    // frequency.
    int wd = -1;
    for (int k = 0; k < 7; ++k)
      if (unit.substr(2) == kWeekdays[k]) wd = k;
    if (wd < 0) throw ValueError("Invalid frequency: " + std::string(freq));
    const std::int64_t days = floor_div(start, kNsPerDay);
    // Days until the wanted weekday, 0 if start already falls on it. From a Wednesday (2) to
    // "W-MON" (0) it is (0 - 2 + 7) % 7 = 5; the added 7 keeps the remainder from going negative.
    const std::int64_t ahead = (wd - civil::weekday(days) + 7) % 7;
    const std::int64_t first = start + ahead * kNsPerDay;
    for (std::size_t i = 0; i < periods; ++i)
      out.push_back(first + static_cast<std::int64_t>(i) * count * 7 * kNsPerDay);
  } else if (unit == "MS" || unit == "M") {
    const bool end = unit == "M";
    const civil::Date d = civil::civil_from_days(floor_div(start, kNsPerDay));
    // Whether start already is a month start or month end, in which case it is itself the first
    // value.
    const bool on = end ? d.day == civil::days_in_month(d.year, d.month) : d.day == 1;
    // Otherwise the first value is the end of the same month for "M", but the start of the next
    // month for "MS": from 15 January these are 31 January and 1 February.
    std::int64_t first = on ? start : add_months(start, end ? 0 : 1, end);
    // Each value is counted from the first one, and "M" picks the last day anew, so 31 January is
    // followed by 29 February and 31 March in 2024.
    for (std::size_t i = 0; i < periods; ++i)
      out.push_back(add_months(first, static_cast<int>(static_cast<std::int64_t>(i) * count), end));
  } else {
    throw ValueError("Invalid frequency: " + std::string(freq));
  }
  return Column::datetime(std::move(out));
}

namespace {

std::string with_count(const std::string& base, std::int64_t count) {
  return count == 1 ? base : std::to_string(count) + base;
}

// Distinct gaps between neighbours, smallest first. Callers read a single entry as an even step
// and the first entry as the smallest gap; fewer than two values give an empty list.
std::vector<std::int64_t> unique_deltas(const std::vector<std::int64_t>& v) {
  std::vector<std::int64_t> d;
  for (std::size_t i = 1; i < v.size(); ++i) d.push_back(v[i] - v[i - 1]);
  std::sort(d.begin(), d.end());
  d.erase(std::unique(d.begin(), d.end()), d.end());
  return d;
}

// "cs" calendar start, "bs" business start, "ce" calendar end, "be" business end.
std::string month_position(const std::vector<std::int64_t>& v) {
  // All four start as true and can only be cleared, so each one survives just when every date fits
  // it.
  bool cal_end = true, bus_end = true, cal_start = true, bus_start = true;
  for (std::int64_t x : v) {
    const std::int64_t days = floor_div(x, kNsPerDay);
    const civil::Date d = civil::civil_from_days(days);
    const int wkd = civil::weekday(days);
    if (cal_start) cal_start = d.day == 1;
    // A business month start is the 1st, or Monday the 2nd or 3rd when the 1st fell on a weekend.
    if (bus_start) bus_start = d.day == 1 || (d.day <= 3 && wkd == 0);
    if (cal_end || bus_end) {
      const unsigned dim = civil::days_in_month(d.year, d.month);
      const bool cal = d.day == dim;
      if (cal_end) cal_end = cal;
      // A business month end is the last day, or a Friday with at most two days left: Friday 29
      // March 2024 leaves 31 - 29 = 2.
      if (bus_end) bus_end = cal || (dim - d.day < 3 && wkd == 4);
    } else if (!cal_start && !bus_start) {
      break;
    }
  }
  // Calendar is tested before business, because dates that all fit the calendar rule also fit the
  // business one.
  if (cal_end) return "ce";
  if (bus_end) return "be";
  if (cal_start) return "cs";
  if (bus_start) return "bs";
  return "";
}

std::optional<std::string> daily_rule(const std::vector<std::int64_t>& v,
                                      const std::vector<std::int64_t>& deltas) {
  std::vector<std::int64_t> years, months_abs, months;
  for (std::int64_t x : v) {
    const civil::Date d = civil::civil_from_days(floor_div(x, kNsPerDay));
    years.push_back(d.year);
    months.push_back(d.month);
    // Year and month in one number, so December to January is a step of 1 like any other pair of
    // months.
    months_abs.push_back(static_cast<std::int64_t>(d.year) * 12 + d.month);
  }
  const std::vector<std::int64_t> ydiffs = unique_deltas(years), mdiffs = unique_deltas(months_abs);
  const civil::Date rep = civil::civil_from_days(floor_div(v[0], kNsPerDay));
  std::vector<std::int64_t> um = months;
  std::sort(um.begin(), um.end());
  um.erase(std::unique(um.begin(), um.end()), um.end());
  // Annual.
  if (ydiffs.size() == 1 && um.size() == 1) {
    const std::string pos = month_position(v);
    const char* rule = pos == "cs"   ? "AS"
                       : pos == "bs" ? "BAS"
                       : pos == "ce" ? "A"
                       : pos == "be" ? "BA"
                                     : nullptr;
    if (rule) return with_count(std::string(rule) + "-" + kMonths[rep.month - 1], ydiffs[0]);
  }
  // Quarterly.
  if (mdiffs.size() == 1 && mdiffs[0] % 3 == 0) {
    const std::string pos = month_position(v);
    const char* rule = pos == "cs"   ? "QS"
                       : pos == "bs" ? "BQS"
                       : pos == "ce" ? "Q"
                       : pos == "be" ? "BQ"
                                     : nullptr;
    if (rule) {
      // Quarters repeat every three months, so the remainder of the first month picks the name:
      // March (3 % 3 = 0) gives DEC, January (1) gives OCT, February (2) gives NOV.
      static const int mod[] = {12, 10, 11};
      return with_count(std::string(rule) + "-" + kMonths[mod[rep.month % 3] - 1], mdiffs[0] / 3);
    }
  }
  // Monthly.
  if (mdiffs.size() == 1) {
    const std::string pos = month_position(v);
    const char* rule = pos == "cs"   ? "MS"
                       : pos == "bs" ? "BMS"
                       : pos == "ce" ? "M"
                       : pos == "be" ? "BM"
                                     : nullptr;
    if (rule) return with_count(rule, mdiffs[0]);
  }
  if (deltas.size() == 1) {
    const std::int64_t days = deltas[0] / kNsPerDay;
    // Whole weeks are named by the weekday of the first date: a 14-day gap from a Monday gives
    // "2W-MON".
    if (days % 7 == 0) {
      const int wd = civil::weekday(floor_div(v[0], kNsPerDay));
      return with_count(std::string("W-") + kWeekdays[wd], days / 7);
    }
    return with_count("D", days);
  }
  // Business days: gaps of one day, and three days over each weekend.
  if (deltas.size() == 2 && deltas[0] == kNsPerDay && deltas[1] == 3 * kNsPerDay) {
    int wd = civil::weekday(floor_div(v[0], kNsPerDay));
    bool ok = true;
    for (std::size_t i = 1; i < v.size() && ok; ++i) {
      const std::int64_t shift = floor_div(v[i] - v[i - 1], kNsPerDay);
      wd = static_cast<int>((wd + shift) % 7);
      // A Monday must come after a gap of three days, and Tuesday to Friday after a gap of one. A
      // sequence that starts on a weekend fails at one of its first gaps.
      ok = (wd == 0 && shift == 3) || (wd > 0 && wd <= 4 && shift == 1);
    }
    if (ok) return std::string("B");
  }
  // Week of month: one weekday, always in the same week of its month (first four weeks).
  std::vector<int> wds, weeks;
  for (std::int64_t x : v) {
    const std::int64_t days = floor_div(x, kNsPerDay);
    wds.push_back(civil::weekday(days));
    // Days 1 to 7 are week 0, 8 to 14 week 1, and so on: always the second Tuesday ends up as
    // "WOM-2TUE".
    const int w = static_cast<int>((civil::civil_from_days(days).day - 1) / 7);
    if (w < 4) weeks.push_back(w);
  }
  std::sort(wds.begin(), wds.end());
  wds.erase(std::unique(wds.begin(), wds.end()), wds.end());
  std::sort(weeks.begin(), weeks.end());
  weeks.erase(std::unique(weeks.begin(), weeks.end()), weeks.end());
  if (wds.size() == 1 && weeks.size() == 1) return "WOM-" + std::to_string(weeks[0] + 1) + kWeekdays[wds[0]];
  return std::nullopt;
}

}  // namespace

std::optional<std::string> infer_freq(const Column& datetimes) {
  const auto& v = require_datetime(datetimes);
  if (v.size() < 3) throw ValueError("Need at least 3 dates to infer frequency");
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == kNaT) return std::nullopt;
    // Unsorted or repeated dates end here, so every gap from now on is positive.
    if (i > 0 && v[i] <= v[i - 1]) return std::nullopt;
  }
  const std::vector<std::int64_t> deltas = unique_deltas(v);
  // The smallest gap, since the list is sorted; with at least three dates it cannot be empty.
  const std::int64_t delta = deltas[0];
  if (delta % kNsPerDay == 0) return daily_rule(v, deltas);
  // Business hours: 1 hour, 17 over a night, 65 over a weekend.
  if (std::all_of(deltas.begin(), deltas.end(), [](std::int64_t d) { return d % kNsPerHour == 0; })) {
    // The hour gaps are sorted and distinct, so comparing whole lists is enough. The 1-hour gap
    // has to be among them.
    std::vector<std::int64_t> h;
    for (std::int64_t d : deltas) h.push_back(d / kNsPerHour);
    if (h == std::vector<std::int64_t>{1, 17} || h == std::vector<std::int64_t>{1, 65} ||
        h == std::vector<std::int64_t>{1, 17, 65})
      return std::string("BH");
  }
  if (deltas.size() != 1) return std::nullopt;
  // Tried from the coarsest unit to the finest, so the count is a whole number in the largest unit
  // that fits: 90 minutes is no multiple of an hour and gives "90T".
  if (delta % kNsPerHour == 0) return with_count("H", delta / kNsPerHour);
  if (delta % kNsPerMinute == 0) return with_count("T", delta / kNsPerMinute);
  if (delta % kNsPerSecond == 0) return with_count("S", delta / kNsPerSecond);
  if (delta % 1'000'000 == 0) return with_count("L", delta / 1'000'000);
  if (delta % 1'000 == 0) return with_count("U", delta / 1'000);
  return with_count("N", delta);
}

}  // namespace vx::frame
