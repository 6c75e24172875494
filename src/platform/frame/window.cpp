// shift, diff, cumsum and rolling windows (see window.h). The rolling sums, means and
// variances follow the frame library's add/remove updates with compensated sums.
#include "platform/frame/window.h"

#include "platform/frame/errors.h"

#include <cmath>
#include <deque>
#include <limits>

namespace vx::frame {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::int64_t> shifted_rows(std::size_t n, std::int64_t periods) {
  std::vector<std::int64_t> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t src = static_cast<std::int64_t>(i) - periods;
    rows[i] = (src < 0 || src >= static_cast<std::int64_t>(n)) ? -1 : src;
  }
  return rows;
}

std::vector<double> as_doubles(const Column& col, const char* what) {
  const std::size_t n = col.size();
  std::vector<double> v(n);
  switch (col.type()) {
    case Type::int64:
      for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(col.ints()[i]);
      break;
    case Type::boolean:
      for (std::size_t i = 0; i < n; ++i) v[i] = col.bools()[i];
      break;
    case Type::float64:
      v = col.floats();
      break;
    default:
      throw TypeError(std::string(what) + " is not supported for a column of type " +
                      (col.type() == Type::string ? std::string("str") : std::string(col.dtype())));
  }
  return v;
}

}  // namespace

Column shift(const Column& col, std::int64_t periods) {
  if (periods == 0) return col;
  // Empty columns change type too: the type is the one that holds the missing fill.
  if (col.size() == 0) return Column::missing(col.type(), 0);
  // Texts and general values take None in the rows shifted in, as the library's do.
  if (col.type() == Type::string || col.type() == Type::object)
    return shift(col, periods, Scalar::null(NullKind::none));
  return col.take(shifted_rows(col.size(), periods));
}

Column shift(const Column& col, std::int64_t periods, const Scalar& fill) {
  if (periods == 0) return col;
  const std::vector<std::int64_t> rows = shifted_rows(col.size(), periods);
  std::vector<std::uint8_t> empty(rows.size());
  std::vector<std::int64_t> safe(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    empty[i] = rows[i] < 0;
    if (rows[i] < 0) safe[i] = 0;
  }
  if (col.size() == 0) return col;
  return col.take(safe).where_set(empty, fill);
}

Column diff(const Column& col, std::int64_t periods) {
  const std::size_t n = col.size();
  auto source = [&](std::size_t i) -> std::int64_t {
    const std::int64_t src = static_cast<std::int64_t>(i) - periods;
    return (src < 0 || src >= static_cast<std::int64_t>(n)) ? -1 : src;
  };
  if (is_nanoseconds(col.type())) {
    // Date-times and time spans differ by a time span (NaT where either is missing); one past
    // the range fails.
    const std::vector<std::int64_t>& d = col.ints();
    std::vector<std::int64_t> out(n, kNaT);
    for (std::size_t i = 0; i < n; ++i)
      if (const std::int64_t s = source(i); s >= 0 && d[i] != kNaT && d[s] != kNaT)
        out[i] = checked_span(static_cast<__int128>(d[i]) - d[s]);
    return Column::timedelta(std::move(out));
  }
  const std::vector<double> v = as_doubles(col, "diff");
  if (col.type() == Type::boolean) {
    // Booleans differ by exclusive or, in an object column (missing where there is no pair).
    std::vector<Json> out(n, Json(kNaN));
    for (std::size_t i = 0; i < n; ++i)
      if (const std::int64_t s = source(i); s >= 0)
        out[i] = Json((col.bools()[i] != 0) != (col.bools()[s] != 0));
    return Column::object(std::move(out));
  }
  std::vector<double> out(n, kNaN);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t s = source(i);
    if (s < 0) continue;
    // Integers subtract exactly (wrapping as int64 does) before becoming floats.
    out[i] = col.type() == Type::int64
                 ? static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(col.ints()[i]) -
                                                                 static_cast<std::uint64_t>(col.ints()[s])))
                 : v[i] - v[static_cast<std::size_t>(s)];
  }
  return Column::float64(std::move(out));
}

Column cumsum(const Column& col) {
  const std::size_t n = col.size();
  switch (col.type()) {
    case Type::int64:
    case Type::boolean: {
      std::vector<std::int64_t> out(n);
      std::uint64_t s = 0;
      for (std::size_t i = 0; i < n; ++i) {
        s += col.type() == Type::int64 ? static_cast<std::uint64_t>(col.ints()[i]) : col.bools()[i];
        out[i] = static_cast<std::int64_t>(s);
      }
      return Column::int64(std::move(out));
    }
    case Type::float64: {
      // numpy's running sum over the values with missing ones as 0: it starts from the first
      // value itself (a leading -0.0 stays -0.0).
      std::vector<double> out(n);
      double s = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double x = col.floats()[i];
        const double v = std::isnan(x) ? 0.0 : x;
        s = i == 0 ? v : s + v;
        out[i] = std::isnan(x) ? kNaN : s;
      }
      return Column::float64(std::move(out));
    }
    case Type::timedelta: {
      // Running sums of time spans skip NaT, which stays NaT; one past the range fails.
      std::vector<std::int64_t> out(n, kNaT);
      std::int64_t s = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (col.ints()[i] == kNaT) continue;
        s = checked_span(static_cast<__int128>(s) + col.ints()[i]);
        out[i] = s;
      }
      return Column::timedelta(std::move(out));
    }
    default:
      // Date-times have no sum (the frame library of 1.5 adds their nanoseconds up, NaT's
      // included, into dates of no meaning; its later versions refuse them as this does).
      throw TypeError("cumsum is not supported for a column of type " +
                      (col.type() == Type::string ? std::string("str") : std::string(col.dtype())));
  }
}

namespace {

struct SumState {
  double sum = 0, comp_add = 0, comp_remove = 0;
  std::int64_t nobs = 0, neg = 0, same = 0;
  double prev = 0;
  void add(double v) {
    if (std::isnan(v)) return;
    ++nobs;
    const double y = v - comp_add;
    const double t = sum + y;
    comp_add = t - sum - y;
    sum = t;
    if (std::signbit(v)) ++neg;
    if (v == prev)
      ++same;
    else
      same = 1;
    prev = v;
  }
  void remove(double v) {
    if (std::isnan(v)) return;
    --nobs;
    const double y = -v - comp_remove;
    const double t = sum + y;
    comp_remove = t - sum - y;
    sum = t;
    if (std::signbit(v)) --neg;
  }
};

struct VarState {
  double nobs = 0, mean = 0, ssqdm = 0, comp_add = 0, comp_remove = 0, prev = 0;
  std::int64_t same = 0;
  void add(double v) {
    if (std::isnan(v)) return;
    nobs += 1;
    if (v == prev)
      ++same;
    else
      same = 1;
    prev = v;
    const double prev_mean = mean - comp_add;
    const double y = v - comp_add;
    const double t = y - mean;
    comp_add = t + mean - y;
    mean = nobs ? mean + t / nobs : 0;
    ssqdm += (v - prev_mean) * (v - mean);
  }
  void remove(double v) {
    if (std::isnan(v)) return;
    nobs -= 1;
    if (nobs) {
      const double prev_mean = mean - comp_remove;
      const double y = v - comp_remove;
      const double t = y - mean;
      comp_remove = t + mean - y;
      mean -= t / nobs;
      ssqdm -= (v - prev_mean) * (v - mean);
    } else {
      mean = 0;
      ssqdm = 0;
    }
  }
};

}  // namespace

Column rolling(const Column& col, std::size_t window, RollingFunc func,
               std::optional<std::size_t> min_periods) {
  if (window == 0) throw ValueError("window must be an integer 0 or greater");
  if (min_periods && *min_periods > window)
    throw ValueError("min_periods " + std::to_string(*min_periods) + " must be <= window " +
                     std::to_string(window));
  // Date-times and time spans can only be counted, as in the frame library.
  std::vector<double> v;
  if (is_nanoseconds(col.type())) {
    if (func != RollingFunc::count) throw DataError("No numeric types to aggregate");
    v.resize(col.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = col.ints()[i] == kNaT ? kNaN : 0.0;
  } else {
    v = as_doubles(col, "rolling");
  }
  const std::size_t n = v.size();
  // ±inf take no part in the window's arithmetic (they count as missing), but count as
  // present values for count, as in the frame library.
  if (func != RollingFunc::count)
    for (double& x : v)
      if (std::isinf(x)) x = kNaN;
  // count counts whatever is present unless told otherwise (the frame library default).
  const auto minp = static_cast<std::int64_t>(min_periods.value_or(func == RollingFunc::count ? 0 : window));
  std::vector<double> out(n, kNaN);
  auto start_of = [&](std::size_t i) { return i + 1 >= window ? i + 1 - window : 0; };
  switch (func) {
    case RollingFunc::sum:
    case RollingFunc::mean: {
      SumState s;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t b = start_of(i), e = i + 1;
        if (i == 0 || b >= i) {
          s = SumState{};
          s.prev = v[b];
          s.same = 0;
          for (std::size_t j = b; j < e; ++j) s.add(v[j]);
        } else {
          for (std::size_t j = start_of(i - 1); j < b; ++j) s.remove(v[j]);
          s.add(v[i]);
        }
        if (func == RollingFunc::sum) {
          if (s.nobs == 0 && minp == 0)
            out[i] = 0;
          else if (s.nobs >= minp)
            out[i] = s.same >= s.nobs ? s.prev * static_cast<double>(s.nobs) : s.sum;
        } else if (s.nobs >= minp && s.nobs > 0) {
          double r = s.sum / static_cast<double>(s.nobs);
          if (s.same >= s.nobs)
            r = s.prev;
          else if (s.neg == 0 && r < 0)
            r = 0;
          else if (s.neg == s.nobs && r > 0)
            r = 0;
          out[i] = r;
        }
      }
      break;
    }
    case RollingFunc::var:
    case RollingFunc::std: {
      VarState s;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t b = start_of(i), e = i + 1;
        if (i == 0 || b >= i) {
          s = VarState{};
          s.prev = v[b];
          for (std::size_t j = b; j < e; ++j) s.add(v[j]);
        } else {
          for (std::size_t j = start_of(i - 1); j < b; ++j) s.remove(v[j]);
          s.add(v[i]);
        }
        double r = kNaN;
        if (s.nobs >= static_cast<double>(minp) && s.nobs > 1) {
          if (s.same >= s.nobs)
            r = 0;
          else {
            r = s.ssqdm / (s.nobs - 1);
            if (r < 0) r = 0;
          }
        } else if (s.nobs >= static_cast<double>(minp) && s.nobs == 1) {
          r = kNaN;  // one value has no sample variance
        }
        out[i] = func == RollingFunc::std ? std::sqrt(r) : r;
      }
      break;
    }
    case RollingFunc::count: {
      // A count is a sum over present-marks, so min_periods counts the rows in the window.
      std::int64_t present = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (!std::isnan(v[i])) ++present;
        if (i >= window && !std::isnan(v[i - window])) --present;
        if (static_cast<std::int64_t>(i + 1 - start_of(i)) >= minp) out[i] = static_cast<double>(present);
      }
      break;
    }
    case RollingFunc::min:
    case RollingFunc::max: {
      const bool want_max = func == RollingFunc::max;
      std::deque<std::size_t> q;  // candidate rows, best first
      std::int64_t present = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t b = start_of(i);
        if (!std::isnan(v[i])) {
          ++present;
          while (!q.empty() && (want_max ? v[q.back()] <= v[i] : v[q.back()] >= v[i])) q.pop_back();
          q.push_back(i);
        }
        if (i >= window && !std::isnan(v[i - window])) --present;
        while (!q.empty() && q.front() < b) q.pop_front();
        if (present >= minp && present > 0 && !q.empty()) out[i] = v[q.front()];
      }
      break;
    }
  }
  return Column::float64(std::move(out));
}

}  // namespace vx::frame
