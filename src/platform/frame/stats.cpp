// Reductions and descriptive statistics (see stats.h).
#include "platform/frame/stats.h"

#include "platform/frame/errors.h"
#include "platform/frame/json_order.h"
#include "platform/frame/factorize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

namespace vx::frame {

namespace {

// Computes reductions, correlations, summaries and value counts over columns. The numeric
// reductions mostly copy cells to doubles first: zero_filled keeps every row's slot and reports
// how many are present, while present_values drops NaN for the order statistics. sum, mean,
// variance and skew then add doubles through pairwise_sum, so their rounding follows one fixed
// grouping. The two corr functions use different algorithms and treat infinities differently.
// describe builds on the other reductions, or on value_counts when the frame has no int64 or
// float64 column.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The type must be settled before cells are read: for other types zero_filled would return zeros
// with every cell counted as present, and present_values an empty vector, neither of them an
// error.
void require_numeric(const Column& col, const char* what) {
  if (!is_numeric(col.type()))
    throw TypeError(std::string("cannot compute ") + what + " of a column of type " +
                    (col.type() == Type::string ? std::string("str") : std::string(col.dtype())));
}

// The column as doubles with missing cells set to 0 (as the frame library masks them before
// summing), and the number of present cells.
std::vector<double> zero_filled(const Column& col, std::size_t& present) {
  const std::size_t n = col.size();
  std::vector<double> out(n);
  present = n;
  switch (col.type()) {
    case Type::int64:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(col.ints()[i]);
      break;
    case Type::boolean:
      for (std::size_t i = 0; i < n; ++i) out[i] = col.bools()[i];
      break;
    case Type::float64:
      for (std::size_t i = 0; i < n; ++i) {
        const double v = col.floats()[i];
        if (std::isnan(v)) {
          // The zero holds the cell's slot. Dropping the cell would shift later values into other
          // blocks of pairwise_sum and could change the last bits of the result.
          out[i] = 0;
          --present;
        } else {
          out[i] = v;
        }
      }
      break;
    default:
      break;
  }
  return out;
}

// NaN cells are dropped here, so positions no longer match the column's rows; median and quantiles
// need only the values.
std::vector<double> present_values(const Column& col) {
  std::vector<double> out;
  out.reserve(col.size());
  switch (col.type()) {
    case Type::int64:
      for (std::int64_t v : col.ints()) out.push_back(static_cast<double>(v));
      break;
    case Type::boolean:
      for (std::uint8_t v : col.bools()) out.push_back(v);
      break;
    case Type::float64:
      for (double v : col.floats())
        if (!std::isnan(v)) out.push_back(v);
      break;
    default:
      break;
  }
  return out;
}

// numpy's linear quantile of sorted values: virtual index (n - 1) * q, then a lerp that
// computes from the upper neighbour when the fraction is at least one half. Integers keep
// their exact difference (int64, wrapping as numpy's does) until it meets the fraction.
template <class T>
double sorted_quantile(const std::vector<T>& s, double q) {
  const std::size_t n = s.size();
  if (n == 0) return kNaN;
  const double qq = (q * 100.0) / 100.0;  // the percent round trip percentile() makes
  // For 10, 20, 30, 40 and q = 0.25, virt is 0.75, so prev is 0, next is 1 and gamma is 0.75; the
  // upper-neighbour form gives 20 - 10 * 0.25 = 17.5.
  const double virt = static_cast<double>(n - 1) * qq;
  std::int64_t prev, next;
  // Keeps next from running past the end when q is 1. A single value lands here for every q in
  // range, since virt and n - 1 are both 0.
  if (virt >= static_cast<double>(n - 1)) {
    prev = next = static_cast<std::int64_t>(n - 1);
  } else if (virt < 0) {
    prev = next = 0;
  } else {
    prev = static_cast<std::int64_t>(std::floor(virt));
    next = prev + 1;
  }
  // In the top case gamma is at least 1, but prev equals next, so for finite values diff is 0 and
  // gamma has no effect.
  const double gamma = virt >= static_cast<double>(n - 1) ? virt + 1 : virt - static_cast<double>(prev);
  const T a = s[static_cast<std::size_t>(prev)], b = s[static_cast<std::size_t>(next)];
  double diff;
  // Subtracting as unsigned makes the wrap well defined. For 9007199254740992 and 9007199254740993
  // the integer difference is 1, whereas both convert to the same double and would differ by 0.
  if constexpr (std::is_same_v<T, std::int64_t>)
    diff = static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a)));
  else
    diff = b - a;
  return gamma >= 0.5 ? static_cast<double>(b) - diff * (1 - gamma) : static_cast<double>(a) + diff * gamma;
}

// Tracks the row of the best cell rather than its value, so one loop serves all types and the
// result is read from the column at the end. The comparisons are strict, so the first of several
// equal cells wins.
Scalar extreme(const Column& col, bool want_max) {
  std::int64_t best = -1;
  auto better = [&](std::size_t i, std::size_t b) -> bool {
    switch (col.type()) {
      case Type::int64:
      case Type::datetime:
      case Type::timedelta:
        return want_max ? col.ints()[i] > col.ints()[b] : col.ints()[i] < col.ints()[b];
      case Type::float64:
        return want_max ? col.floats()[i] > col.floats()[b] : col.floats()[i] < col.floats()[b];
      case Type::boolean:
        return want_max ? col.bools()[i] > col.bools()[b] : col.bools()[i] < col.bools()[b];
      case Type::string:
        return want_max ? col.str(i) > col.str(b) : col.str(i) < col.str(b);
      case Type::object:
        return want_max ? python_cell_less(col, b, i) : python_cell_less(col, i, b);
    }
    return false;
  };
  for (std::size_t i = 0; i < col.size(); ++i) {
    // Once a NaN became best, every comparison with it would be false and no later cell could
    // replace it.
    if (col.is_null(i)) continue;
    if (best < 0 || better(i, static_cast<std::size_t>(best))) best = static_cast<std::int64_t>(i);
  }
  if (best < 0) {
    // of_datetime turns kNaT into a null scalar, so datetime and timedelta columns without a
    // present cell give the same result. Other types give a float NaN, even an empty int64 column.
    if (is_nanoseconds(col.type())) return Scalar::of_datetime(kNaT);
    return Scalar::of_float(kNaN);
  }
  return col.at(static_cast<std::size_t>(best));
}

}  // namespace

namespace {

// The pairwise sum of the blocks, without the starting zero.
double pairwise_blocks(const double* a, std::size_t n) {
  // Double addition is not associative, so the grouping is part of the result: left to right below
  // 8 values, eight running sums up to 128, halving above that. Changing these limits can change
  // the last bits of every sum.
  if (n < 8) {
    double res = 0.;
    for (std::size_t i = 0; i < n; ++i) res += a[i];
    return res;
  }
  if (n <= 128) {
    double r[8];
    for (int j = 0; j < 8; ++j) r[j] = a[j];
    std::size_t i = 8;
    for (; i < n - (n % 8); i += 8)
      for (int j = 0; j < 8; ++j) r[j] += a[i + j];
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += a[i];
    return res;
  }
  std::size_t n2 = n / 2;
  // Rounds the split down to a multiple of 8: 300 values split into 144 and 156. At least 129
  // values arrive here, so both parts are non-empty and the recursion ends.
  n2 -= n2 % 8;
  return pairwise_blocks(a, n2) + pairwise_blocks(a + n2, n - n2);
}

}  // namespace

// A reduction starts from the sum's identity, 0.0, so a sum of -0.0 values is 0.0.
double pairwise_sum(const double* a, std::size_t n) { return 0.0 + pairwise_blocks(a, n); }

std::size_t count(const Column& col) { return col.size() - col.null_count(); }

Scalar sum(const Column& col) {
  switch (col.type()) {
    case Type::int64: {
      // Unsigned addition wraps modulo 2^64, where signed overflow would be undefined; the int64
      // maximum plus 1 comes back as the int64 minimum.
      std::uint64_t s = 0;
      for (std::int64_t v : col.ints()) s += static_cast<std::uint64_t>(v);
      return Scalar::of_int(static_cast<std::int64_t>(s));
    }
    case Type::boolean: {
      std::int64_t s = 0;
      for (std::uint8_t v : col.bools()) s += v;
      return Scalar::of_int(s);
    }
    case Type::float64: {
      std::size_t present;
      const std::vector<double> v = zero_filled(col, present);
      // The present count is not consulted, so an empty or all-NaN column sums to 0.0, while mean
      // returns NaN for it.
      return Scalar::of_float(pairwise_sum(v.data(), v.size()));
    }
    case Type::timedelta: {  // time spans add up exactly to one, NaT left out
      // 128 bits hold the exact total for any column that fits in memory, so the range has to be
      // checked only once, on the final sum.
      __extension__ __int128 s = 0;
      for (std::int64_t v : col.ints())
        if (v != kNaT) s += v;
      return Scalar::of_timedelta(checked_span(s));
    }
    default:
      require_numeric(col, "sum");
  }
  return Scalar();
}

double mean(const Column& col) {
  require_numeric(col, "mean");
  std::size_t present;
  const std::vector<double> v = zero_filled(col, present);
  if (present == 0) return kNaN;
  // Divides by the present cells, not the rows: 1, NaN, 3 gives 4 / 2 = 2.
  return pairwise_sum(v.data(), v.size()) / static_cast<double>(present);
}

double variance(const Column& col, int ddof) {
  require_numeric(col, "var");
  std::size_t present;
  std::vector<double> v = zero_filled(col, present);
  const double d = static_cast<double>(present) - ddof;
  // Too few present cells for the chosen ddof give NaN instead of a division by zero or a negative
  // divisor, as with one value and ddof 1.
  if (d <= 0) return kNaN;
  const double avg = pairwise_sum(v.data(), v.size()) / static_cast<double>(present);
  const bool masked = col.type() == Type::float64;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // v already holds 0 for a missing cell, which would count as a deviation of avg, so the column
    // itself is asked. For 1, NaN, 3 the mean is 2 and the squares are 1, 0, 1; with ddof 1 the
    // variance is 2. Testing masked first keeps floats() from being read on other types.
    if (masked && std::isnan(col.floats()[i])) {
      v[i] = 0;
    } else {
      const double x = avg - v[i];
      v[i] = x * x;
    }
  }
  return pairwise_sum(v.data(), v.size()) / d;
}

double stddev(const Column& col, int ddof) { return std::sqrt(variance(col, ddof)); }

double median(const Column& col) {
  require_numeric(col, "median");
  std::vector<double> v = present_values(col);
  if (v.empty()) return kNaN;
  const std::size_t m = v.size() / 2;
  // Selection is enough, without a full sort: afterwards v[m] is in its sorted place and nothing
  // before it is greater, so the lower middle value is the largest of the first m. For 7, 1, 5, 3,
  // m is 2, v[2] is 5, lo is 3 and the median is 4.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), v.end());
  // The mean of the middle value(s), summed from 0.0 as numpy's mean does.
  if (v.size() % 2) return 0.0 + v[m];
  const double lo = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m));
  return ((0.0 + lo) + v[m]) / 2;
}

Scalar min(const Column& col) { return extreme(col, false); }
Scalar max(const Column& col) { return extreme(col, true); }

double quantile(const Column& col, double q) {
  const double qs[] = {q};
  return quantiles(col, qs)[0];
}

std::vector<double> quantiles(const Column& col, std::span<const double> qs) {
  require_numeric(col, "quantile");
  // The negated test also rejects a NaN q, for which both comparisons are false.
  for (double q : qs)
    if (!(q >= 0 && q <= 1)) throw ValueError("percentiles should all be in the interval [0, 1]");
  std::vector<double> out;
  out.reserve(qs.size());
  // int64 cells are sorted as integers, not through present_values, so that sorted_quantile can
  // take their exact differences.
  if (col.type() == Type::int64) {
    std::vector<std::int64_t> v = col.ints();
    std::sort(v.begin(), v.end());
    for (double q : qs) out.push_back(sorted_quantile(v, q));
    return out;
  }
  std::vector<double> v = present_values(col);
  // std::sort needs a strict weak ordering, which NaN would break; present_values has already
  // removed it.
  std::sort(v.begin(), v.end());
  for (double q : qs) out.push_back(sorted_quantile(v, q));
  return out;
}

double skew(const Column& col) {
  require_numeric(col, "skew");
  std::size_t present;
  std::vector<double> v = zero_filled(col, present);
  const double count = static_cast<double>(present);
  // The final formula divides by count - 2, so it needs at least three present values.
  if (present < 3) return kNaN;
  const double m = pairwise_sum(v.data(), v.size()) / count;
  const bool masked = col.type() == Type::float64;
  std::vector<double> a2(v.size()), a3(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A missing cell would otherwise deviate by -m because of its filled zero; a zero deviation
    // keeps its slot without adding to either sum.
    const double adj = (masked && std::isnan(col.floats()[i])) ? 0.0 : v[i] - m;
    a2[i] = adj * adj;
    a3[i] = a2[i] * adj;
  }
  double m2 = pairwise_sum(a2.data(), a2.size());
  double m3 = pairwise_sum(a3.data(), a3.size());
  // Rounding noise of an all-equal column counts as zero, as in the frame library.
  if (std::fabs(m2) < 1e-14) m2 = 0;
  if (std::fabs(m3) < 1e-14) m3 = 0;
  // Without spread the ratio below would be 0 / 0, so the skewness is given as 0.
  if (m2 == 0) return 0.0;
  // The bias-adjusted sample skewness, written with plain sums instead of averages. For 1, 1, 4
  // the deviations are -1, -1, 2, so m2 and m3 are both 6 and the result is about 1.732.
  return (count * std::pow(count - 1, 0.5) / (count - 2)) * (m3 / std::pow(m2, 1.5));
}

namespace {

// NaN cells stay in place, because corr has to judge the two values of a row together.
std::vector<double> corr_input(const Column& c) {
  require_numeric(c, "corr");
  std::vector<double> v(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    switch (c.type()) {
      case Type::int64:
        v[i] = static_cast<double>(c.ints()[i]);
        break;
      case Type::boolean:
        v[i] = c.bools()[i];
        break;
      default:
        v[i] = c.floats()[i];
        break;
    }
  }
  return v;
}

// Welford updates over the rows where both values are finite (NaN and ±inf rows are left
// out), in the frame library's operation order; x is the later column of the pair. The
// result is clipped to [-1, 1]: rounding can carry it just past (-1.0000000000000002).
double corr_values(const std::vector<double>& x, const std::vector<double>& y) {
  double mx = 0, my = 0, sx = 0, sy = 0, cxy = 0;
  std::int64_t nobs = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double vx = x[i], vy = y[i];
    if (!std::isfinite(vx) || !std::isfinite(vy)) continue;
    ++nobs;
    // dx and dy are taken before the means move, and each product below pairs one of them with a
    // deviation from the new mean. For 1 then 3, sx grows by 0 and then by (3 - 2) * 2 = 2, the
    // exact sum of squares about the mean 2.
    const double dx = vx - mx, dy = vy - my;
    mx += 1. / static_cast<double>(nobs) * dx;
    my += 1. / static_cast<double>(nobs) * dy;
    sx += (vx - mx) * dx;
    sy += (vy - my) * dy;
    cxy += (vx - mx) * dy;
  }
  if (nobs < 2) return kNaN;
  const double div = std::sqrt(sx * sy);
  // A column that is constant over the shared rows has no spread, so its correlation is undefined.
  if (div == 0) return kNaN;
  return std::clamp(cxy / div, -1.0, 1.0);
}

}  // namespace

double corr(const Column& a, const Column& b) {
  if (a.size() != b.size()) throw ValueError("Operands to corr must have same size");
  // Rows missing on either side are left out; infinities stay in and make the result NaN.
  std::vector<double> x, y;
  {
    const std::vector<double> va = corr_input(a), vb = corr_input(b);
    for (std::size_t i = 0; i < va.size(); ++i)
      if (!std::isnan(va[i]) && !std::isnan(vb[i])) {
        x.push_back(va[i]);
        y.push_back(vb[i]);
      }
  }
  const std::size_t n = x.size();
  if (n < 2) return kNaN;
  // Two passes, as a covariance matrix is computed: the means, then the centred products.
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = x[i] - mx, dy = y[i] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  const double dof = static_cast<double>(n - 1);
  // dof cancels in exact arithmetic, but this order of divisions fixes the rounding. For 1, 2, 3
  // against 2, 4, 6 the sums are 2, 8 and 4, giving 2 / 1 / 2 = 1.
  const double r = sxy / dof / std::sqrt(sxx / dof) / std::sqrt(syy / dof);
  // A constant column leads to 0 / 0 here. NaN returns before std::clamp, which needs values that
  // can be ordered.
  if (std::isnan(r)) return kNaN;
  return std::clamp(r, -1.0, 1.0);
}

Frame corr(const Frame& df) {
  std::vector<std::size_t> num;
  for (std::size_t i = 0; i < df.num_columns(); ++i)
    if (is_numeric(df.column_at(i).type())) num.push_back(i);
  std::vector<std::vector<double>> data;
  for (std::size_t j : num) data.push_back(corr_input(df.column_at(j)));
  const std::size_t k = num.size();
  // One value per pair, mirrored, so the matrix is symmetric.
  std::vector<double> m(k * k);
  // The diagonal is computed like any other pair, so a constant column shows NaN there, not 1.
  for (std::size_t xi = 0; xi < k; ++xi)
    for (std::size_t yi = 0; yi <= xi; ++yi)
      m[xi * k + yi] = m[yi * k + xi] = corr_values(data[xi], data[yi]);
  std::vector<std::pair<std::string, Column>> cols;
  std::vector<std::string> labels;
  for (std::size_t j : num) labels.push_back(df.columns()[j]);
  // Row j of the matrix is used as column j, which is correct only because the matrix is
  // symmetric.
  for (std::size_t j = 0; j < k; ++j)
    cols.emplace_back(df.columns()[num[j]],
                      Column::float64(std::vector<double>(m.begin() + j * k, m.begin() + (j + 1) * k)));
  Frame out = Frame::from_columns(std::move(cols));
  if (num.empty()) return out;
  return out.with_index(Column::strings(labels));
}

Frame describe(const Frame& df) {
  std::vector<std::size_t> num;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Type t = df.column_at(i).type();
    // One int64 or float64 column is enough to choose the eight-row layout, and all other columns
    // are then left out. Booleans do not count, so a frame of booleans and texts gets the four-row
    // layout below.
    if (t == Type::int64 || t == Type::float64) num.push_back(i);
  }
  std::vector<std::pair<std::string, Column>> cols;
  if (!num.empty()) {
    static const double qs[] = {0.25, 0.5, 0.75};
    for (std::size_t i : num) {
      const Column& c = df.column_at(i);
      const std::vector<double> q = quantiles(c, qs);
      // For a column without present cells, min and max return a NaN scalar, which to_double
      // passes on beside a count of 0.
      const Scalar lo = min(c), hi = max(c);
      cols.emplace_back(df.columns()[i], Column::float64({static_cast<double>(count(c)), mean(c), stddev(c),
                                                          lo.to_double(), q[0], q[1], q[2], hi.to_double()}));
    }
    return Frame::from_columns(std::move(cols))
        .with_index(Column::strings({"count", "mean", "std", "min", "25%", "50%", "75%", "max"}));
  }
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Column& c = df.column_at(i);
    // top and freq: the first of value_counts (the most frequent value, as typed there).
    const Frame counts = value_counts(c, "v");
    const auto n_unique = static_cast<std::int64_t>(counts.num_rows());
    std::vector<Scalar> v = {Scalar::of_int(static_cast<std::int64_t>(count(c))), Scalar::of_int(n_unique)};
    // Without a counted value there is no first row to read, so top and freq become NaN.
    if (n_unique > 0) {
      v.push_back(counts.column_at(0).at(0));
      v.push_back(Scalar::of_int(counts.column_at(1).ints()[0]));
      // The four values form a column typed as a list of them is (all integers: int64).
      cols.emplace_back(df.columns()[i], Column::from_scalars(v));
    } else {
      cols.emplace_back(df.columns()[i], Column::object({Json(0), Json(0), Json(kNaN), Json(kNaN)}));
    }
  }
  Frame out = Frame::from_columns(std::move(cols));
  if (out.num_columns() == 0) return out;
  return out.with_index(Column::strings({"count", "unique", "top", "freq"}));
}

Frame value_counts(const Column& col, const std::string& name, const ValueCountsOptions& options) {
  const Factorized f = factorize(col, !options.dropna);
  std::vector<std::int64_t> counts(f.n_codes, 0);
  std::int64_t total = 0;
  for (Code k : f.codes) {
    // Rows with a negative code belong to no value. They are left out of total as well, so the
    // proportions refer to counted rows only.
    if (k >= 0) {
      ++counts[k];
      ++total;
    }
  }
  std::vector<std::int64_t> order(f.n_codes);
  std::iota(order.begin(), order.end(), 0);
  if (options.sort) {
    // Ties keep the order of their codes in both directions, because each direction has its own
    // strict comparison and nothing is reversed. Counts 2, 5, 2 give the order 1, 0, 2 descending
    // and 0, 2, 1 ascending.
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
      return options.ascending ? counts[a] < counts[b] : counts[a] > counts[b];
    });
  }
  std::vector<std::int64_t> rows(order.size());
  std::vector<std::int64_t> c(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    // One row stands for each distinct value, so take below copies the cells from the column
    // itself.
    rows[i] = f.first_rows[order[i]];
    c[i] = counts[order[i]];
  }
  std::vector<std::pair<std::string, Column>> cols;
  // The values are typed as the frame library's labels are (object booleans stay objects, a
  // lone None too).
  Column values = col.take(rows);
  const LabelType type = label_type(values, false);
  // The size test comes before null_kind(0), since an empty result has no cell 0.
  const bool lone_none = type == LabelType::none && values.size() && values.null_kind(0) == NullKind::none;
  cols.emplace_back(name, lone_none ? values : to_label_type(values, type));
  if (options.normalize) {
    std::vector<double> p(c.size());
    // When no row was counted c is empty, so the zero total is never used as a divisor.
    for (std::size_t i = 0; i < c.size(); ++i) p[i] = static_cast<double>(c[i]) / static_cast<double>(total);
    cols.emplace_back("proportion", Column::float64(std::move(p)));
  } else {
    cols.emplace_back("count", Column::int64(std::move(c)));
  }
  return Frame::from_columns(std::move(cols));
}

}  // namespace vx::frame
