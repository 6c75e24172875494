// Hash group-by and per-group aggregate kernels (see group_by.h).
#include "platform/frame/group_by.h"

#include "platform/frame/errors.h"
#include "platform/frame/json_order.h"
#include "platform/frame/factorize.h"
#include "platform/frame/sort.h"
#include "platform/py/str.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>

namespace vx::frame {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Numeric view of a column for the arithmetic aggregates.
bool numeric_values(const Column& c) {
  // Date-times, time spans, texts and objects are absent because aggregate turns them into float64
  // before their mean, median, std or var reaches this test; what still fails it is an error for
  // the caller.
  return c.type() == Type::int64 || c.type() == Type::float64 || c.type() == Type::boolean;
}

// Calls f(row, value) in ascending row order and leaves out NaN, so a caller that counts its calls
// counts present values only. Int64 values become doubles, which are exact up to 2^53 in
// magnitude. A type without a case yields no calls and no error, so callers test numeric_values
// first.
template <class F>
void for_numbers(const Column& c, F&& f) {
  const std::size_t n = c.size();
  switch (c.type()) {
    case Type::int64: {
      const auto* d = c.ints().data();
      for (std::size_t i = 0; i < n; ++i) f(i, static_cast<double>(d[i]));
      break;
    }
    case Type::boolean: {
      const auto* d = c.bools().data();
      for (std::size_t i = 0; i < n; ++i) f(i, static_cast<double>(d[i]));
      break;
    }
    case Type::float64: {
      const auto* d = c.floats().data();
      for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(d[i])) f(i, d[i]);
      break;
    }
    default:
      break;
  }
}

// Being [[noreturn]] matters to the switch in aggregate_raw: the sum case ends with this call and
// would otherwise run on into mean.
[[noreturn]] void no_agg(const Column& c, std::string_view what) {
  throw TypeError("cannot compute " + std::string(what) + " of a column of type " +
                  (c.type() == Type::string ? std::string("str") : std::string(c.dtype())));
}

// The moments of an object column are taken over its values as floats: numbers and truth
// values convert, missing values stay missing, anything else fails with a TypeError (texts too,
// those that read as numbers included). Rows outside every group (a missing key under dropna)
// are never converted.
Column object_as_floats(const Column& c, std::span<const Code> codes) {
  // The result has one entry per input row, so it can be used with the same group codes as the
  // original column. Rows with a negative code get NaN as a filler that no aggregate reads.
  const std::size_t n = c.size();
  std::vector<double> out(n);
  auto unconvertible = [&](const std::string& value) {
    throw TypeError("could not convert string to float: " + vx::py::repr(value));
  };
  if (c.type() == Type::string) {
    for (std::size_t i = 0; i < n; ++i) {
      if (codes[i] < 0 || c.is_null(i)) {
        out[i] = kNaN;
        continue;
      }
      unconvertible(std::string(c.str(i)));
    }
    return Column::float64(std::move(out));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (codes[i] < 0) {
      out[i] = kNaN;
      continue;
    }
    const Json& v = c.objects()[i];
    // Time stamps are told apart by is_stamp and their NaT is read from ints(), so this test comes
    // before the JSON value is looked at.
    if (c.is_stamp(i)) {
      if (c.ints()[i] == kNaT) {
        out[i] = kNaN;
        continue;
      }
      throw TypeError("float() argument must be a string or a real number, not 'Timestamp'");
    }
    if (json_is_missing(v)) {
      out[i] = kNaN;
    } else if (v.is_boolean()) {
      out[i] = v.get<bool>() ? 1.0 : 0.0;
    } else if (v.is_number()) {
      out[i] = v.get<double>();
    } else if (v.is_string()) {
      unconvertible(v.get<std::string>());
    } else {
      throw TypeError(std::string("float() argument must be a string or a real number, not '") +
                      python_cell_type_name(c, i) + "'");
    }
  }
  return Column::float64(std::move(out));
}

}  // namespace

// Names match exactly, case included; an unknown name throws and has no fallback.
AggFunc agg_func(std::string_view name) {
  static const std::pair<std::string_view, AggFunc> names[] = {
      {"sum", AggFunc::sum},         {"mean", AggFunc::mean},   {"min", AggFunc::min},
      {"max", AggFunc::max},         {"count", AggFunc::count}, {"size", AggFunc::size},
      {"nunique", AggFunc::nunique}, {"first", AggFunc::first}, {"last", AggFunc::last},
      {"median", AggFunc::median},   {"std", AggFunc::std},     {"var", AggFunc::var}};
  for (const auto& [n, f] : names)
    if (n == name) return f;
  throw ValueError("'" + std::string(name) + "' is not a valid function for 'DataFrameGroupBy' object");
}

// Looks up every key before failing, but the error names just the first absent one. The collected
// pointers refer to columns of df and are needed only while build runs. build gives the key
// columns placeholder names, which with_names then replaces with the requested ones, so the two
// calls must stay in this order.
GroupBy::GroupBy(const Frame& df, const std::vector<std::string>& keys, GroupByOptions options) {
  std::vector<const Column*> cols;
  std::vector<std::string> missing;
  for (const auto& k : keys) {
    const auto i = df.find(k);
    if (!i)
      missing.push_back(k);
    else
      cols.push_back(&df.column_at(*i));
  }
  if (!missing.empty()) throw missing_column(missing[0]);
  build(cols, options);
  keys_ = keys_.with_names(keys);
}

// Keys given as bare columns have no names, so the key frame keeps the key_0, key_1 names that
// build assigns.
GroupBy::GroupBy(std::span<const Column* const> keys, GroupByOptions options) { build(keys, options); }

// Sets up two numberings of the groups. The raw one comes from factorize and is what raw_codes_
// holds and the kernels index by; the final one is the order of keys_ and of the results handed
// out. When they differ, order_ maps a final position to its raw group and pos_of_ maps back; when
// they agree, order_ is left empty, and the other methods test for that.
void GroupBy::build(std::span<const Column* const> keys, GroupByOptions options) {
  if (keys.empty()) throw ValueError("No group keys passed!");
  Factorized f = factorize(keys, !options.dropna);
  raw_codes_ = std::move(f.codes);
  first_rows_ = std::move(f.first_rows);
  ngroups_ = f.n_codes;
  // Each key's label is the value as it first appears in its own column (1 before a later
  // True, 0.0 before -0.0); labels of object keys take the type the frame library infers.
  std::vector<std::pair<std::string, Column>> cols;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const Column& key = *keys[k];
    Column labels;
    LabelType type = LabelType::keep;
    // With several keys, a group's first row need not be the row where this key's value first
    // appears. Take a float key 0.0, -0.0 beside a second key x, y, with both zeros sharing a
    // code: group 1 starts at row 1, its own code there is 0, and own.first_rows[0] is row 0, so
    // its label is 0.0. A single float key needs no such detour, as its groups are its values.
    if (key.type() == Type::object || (keys.size() > 1 && key.type() == Type::float64)) {
      // The same missing-value option must be used as for the joint factorization. Then a row that
      // belongs to a group has a non-negative code here too, and own.codes can serve as an index
      // below.
      const Factorized own = factorize(key, !options.dropna);
      std::vector<std::int64_t> rows(ngroups_);
      for (std::size_t g = 0; g < ngroups_; ++g) rows[g] = own.first_rows[own.codes[first_rows_[g]]];
      labels = key.take(rows);
      // The labels' type comes from every distinct value of the key, as the frame library
      // types a key's level before rows with a missing other key are left out.
      if (key.type() == Type::object) type = label_type(key.take(own.first_rows));
    } else {
      labels = key.take(first_rows_);
      if (key.type() == Type::string) type = label_type(labels);
    }
    cols.emplace_back("key_" + std::to_string(k), to_label_type(missing_as_nan(labels), type));
  }
  keys_ = Frame::from_columns(std::move(cols));
  if (options.sort && ngroups_ > 1) {
    std::vector<const Column*> kc;
    for (std::size_t k = 0; k < keys.size(); ++k) kc.push_back(&keys_.column_at(k));
    // A plain bool array is used because std::vector<bool> packs its bits and cannot be viewed as
    // a span of bool.
    std::unique_ptr<bool[]> asc(new bool[kc.size()]);
    for (std::size_t k = 0; k < kc.size(); ++k) asc[k] = true;
    // Sorts the finished labels, after their type conversion, so the order matches what keys_
    // shows. order_[p] is the raw group that ends up at position p.
    order_ = argsort(kc, std::span<const bool>(asc.get(), kc.size()), NaPosition::last,
                     MixedOrder::numbers_then_texts);
    bool identity = true;
    for (std::size_t g = 0; g < ngroups_; ++g) identity &= order_[g] == static_cast<std::int64_t>(g);
    if (identity) {
      // An empty order_ stands for "already sorted" and saves the renumbering of codes and the
      // reordering of each result.
      order_.clear();
    } else {
      pos_of_.resize(ngroups_);
      // Builds the inverse permutation. For order_ = {2, 0, 1} the loop sets pos_of_[2] = 0,
      // pos_of_[0] = 1 and pos_of_[1] = 2, giving {1, 2, 0}.
      for (std::size_t g = 0; g < ngroups_; ++g) pos_of_[order_[g]] = static_cast<std::int64_t>(g);
      std::vector<std::int64_t> fr(ngroups_);
      // Written to a separate array because permuting first_rows_ in place would overwrite entries
      // still to be read.
      for (std::size_t g = 0; g < ngroups_; ++g) fr[g] = first_rows_[order_[g]];
      first_rows_ = std::move(fr);
      // take carries the old row labels along, here the raw group numbers; reset_index drops them
      // so that row g of the key frame is labelled g.
      keys_ = keys_.take(order_).reset_index();
    }
  }
}

// Gives each row its group in final order, or -1 for a row outside every group. The renumbered
// codes are built on the first call and kept; without a reordering the raw codes are returned
// directly. Results indexed by these codes must not be passed through in_group_order again.
const std::vector<Code>& GroupBy::codes() const {
  if (order_.empty()) return raw_codes_;
  if (codes_.empty() && !raw_codes_.empty()) {
    codes_.resize(raw_codes_.size());
    for (std::size_t i = 0; i < raw_codes_.size(); ++i)
      codes_[i] = raw_codes_[i] < 0 ? -1 : static_cast<Code>(pos_of_[raw_codes_[i]]);
  }
  return codes_;
}

// Moves a result with one row per raw group into final order. With order_ = {2, 0, 1}, raw values
// {10, 20, 30} become {30, 10, 20}. It must be applied exactly once to each raw result, since a
// second pass would shuffle it again.
Column GroupBy::in_group_order(Column raw) const {
  if (order_.empty()) return raw;
  return raw.take(order_);
}

// The call is made for its side effect: ordered_rows fills offsets_ as well.
const std::vector<std::int64_t>& GroupBy::offsets() const {
  ordered_rows();
  return offsets_;
}

// Lists the rows group by group with a counting sort, so the rows of group g stand at
// [offsets_[g], offsets_[g + 1]) in ascending row order. Codes {1, 0, -1, 1} with two groups give
// offsets {0, 1, 3} and rows {1, 0, 3}; row 2 is in no group. The groups are in final order
// because the codes come from codes().
const std::vector<std::int64_t>& GroupBy::ordered_rows() const {
  // offsets_ has ngroups_ + 1 entries once built, so it is non-empty even with no groups and can
  // mark the work as done. ordered_rows_ could not, as it may rightly be empty.
  if (!offsets_.empty()) return ordered_rows_;
  const std::vector<Code>& codes_by_pos = codes();
  offsets_.assign(ngroups_ + 1, 0);
  for (Code c : codes_by_pos)
    if (c >= 0) ++offsets_[c + 1];
  for (std::size_t g = 0; g < ngroups_; ++g) offsets_[g + 1] += offsets_[g];
  ordered_rows_.resize(offsets_[ngroups_]);
  // The write positions are a copy because they advance as rows are placed, while offsets_ has to
  // keep the starts.
  std::vector<std::int64_t> at(offsets_.begin(), offsets_.end() - 1);
  for (std::size_t i = 0; i < codes_by_pos.size(); ++i)
    if (codes_by_pos[i] >= 0) ordered_rows_[at[codes_by_pos[i]]++] = static_cast<std::int64_t>(i);
  return ordered_rows_;
}

Frame GroupBy::keys() const { return keys_; }

// Returns one row per group in final order, whichever path computes it. Conversions for mean,
// median, std and var happen here, and the kernels then see plain numbers. The length check comes
// first because everything below indexes values by the rows of raw_codes_.
Column GroupBy::aggregate(const Column& values, AggFunc func) const {
  if (values.size() != raw_codes_.size()) throw ValueError("values and group keys differ in length");
  const bool moment =
      func == AggFunc::mean || func == AggFunc::median || func == AggFunc::std || func == AggFunc::var;
  if (moment && is_nanoseconds(values.type())) {
    // Mean and median of date-times and time spans are of their type: taken over the
    // nanoseconds as floats and truncated back; NaT is left out. Their spreads fail.
    if (func == AggFunc::std || func == AggFunc::var)
      throw TypeError(values.type() == Type::datetime ? "Cannot cast DatetimeArray to dtype float64"
                                                      : "Cannot cast TimedeltaArray to dtype float64");
    std::vector<double> ns(values.size());
    for (std::size_t i = 0; i < ns.size(); ++i)
      ns[i] = values.ints()[i] == kNaT ? kNaN : static_cast<double>(values.ints()[i]);
    // The recursive call sees float64 and so cannot enter this branch again. Its result is already
    // in final order, hence no in_group_order below. Doubles between 2^60 and 2^61 are 256 apart,
    // so large nanosecond counts come back rounded to that grid.
    const Column moments = aggregate(Column::float64(std::move(ns)), func);
    std::vector<std::int64_t> out(moments.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      const double m = moments.floats()[k];
      // NaN has to be caught before the cast, since converting NaN to an integer is undefined in
      // C++.
      out[k] = std::isnan(m) ? kNaT : static_cast<std::int64_t>(m);
    }
    return values.type() == Type::datetime ? Column::datetime(std::move(out)) : Column::timedelta(std::move(out));
  }
  if (moment && (values.type() == Type::object || values.type() == Type::string)) {
    // Texts have no moments; missing values (all a text column may hold) give NaN.
    const Column floats = object_as_floats(values, raw_codes_);
    // No groups: the library keeps the object type, except for std.
    if (ngroups_ == 0 && func != AggFunc::std) return Column::object(std::vector<Json>{});
    // two_pass_variance numbers its groups by raw code and needs the reordering; the aggregate
    // call below has already done it.
    if (func == AggFunc::var) return in_group_order(two_pass_variance(floats));
    return aggregate(floats, func);
  }
  if (func == AggFunc::median) return median(values);
  return in_group_order(aggregate_raw(values, func));
}

// Returns the sample variance by raw group, for instance 1, 2, 6: mean 3, squared deviations 4 + 1
// + 9 = 14, divided by 2 gives 7. A group with fewer than two present values gives NaN.
Column GroupBy::two_pass_variance(const Column& floats) const {
  // The variance of object values is the library's fallback: the mean first, then the sum of
  // squared deviations.
  const std::size_t ng = ngroups_;
  const Code* g = raw_codes_.data();
  const double* d = floats.floats().data();
  const std::size_t n = floats.size();
  std::vector<double> sum(ng, 0.0), sq(ng, 0.0);
  std::vector<std::int64_t> count(ng, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (g[i] >= 0 && !std::isnan(d[i])) {
      sum[g[i]] += d[i];
      ++count[g[i]];
    }
  // From here on sum holds the means. This must be finished before the second pass, which measures
  // each value against the mean of its whole group.
  for (std::size_t k = 0; k < ng; ++k) sum[k] = count[k] ? sum[k] / static_cast<double>(count[k]) : kNaN;
  for (std::size_t i = 0; i < n; ++i)
    if (g[i] >= 0 && !std::isnan(d[i])) {
      const double dev = d[i] - sum[g[i]];
      sq[g[i]] += dev * dev;
    }
  std::vector<double> out(ng);
  for (std::size_t k = 0; k < ng; ++k) out[k] = count[k] > 1 ? sq[k] / static_cast<double>(count[k] - 1) : kNaN;
  return Column::float64(std::move(out));
}

// One kernel per function, each filling an array indexed by raw group code; the caller reorders
// the result. Rows with a negative code are skipped everywhere, as they would index before the
// array. Expects values to be as long as raw_codes_, which aggregate has checked.
Column GroupBy::aggregate_raw(const Column& values, AggFunc func) const {
  const std::size_t ng = ngroups_;
  const std::size_t n = raw_codes_.size();
  const Code* g = raw_codes_.data();
  switch (func) {
    // Counts rows, missing values included, and never looks at values.
    case AggFunc::size: {
      std::vector<std::int64_t> out(ng, 0);
      for (std::size_t i = 0; i < n; ++i)
        if (g[i] >= 0) ++out[g[i]];
      return Column::int64(std::move(out));
    }
    case AggFunc::count: {
      std::vector<std::int64_t> out(ng, 0);
      // Testing once for a column without nulls spares the per-row null check.
      if (!values.has_nulls()) {
        for (std::size_t i = 0; i < n; ++i)
          if (g[i] >= 0) ++out[g[i]];
      } else {
        for (std::size_t i = 0; i < n; ++i)
          if (g[i] >= 0 && !values.is_null(i)) ++out[g[i]];
      }
      return Column::int64(std::move(out));
    }
    case AggFunc::sum: {
      if (values.type() == Type::int64 || values.type() == Type::boolean) {
        // Adds in unsigned arithmetic because signed overflow is undefined in C++. A sum past the
        // range wraps: the largest int64 plus 1 comes out as the smallest. Booleans add up to the
        // number of true values, as int64.
        std::vector<std::uint64_t> s(ng, 0);
        if (values.type() == Type::int64) {
          const auto* d = values.ints().data();
          for (std::size_t i = 0; i < n; ++i)
            if (g[i] >= 0) s[g[i]] += static_cast<std::uint64_t>(d[i]);
        } else {
          const auto* d = values.bools().data();
          for (std::size_t i = 0; i < n; ++i)
            if (g[i] >= 0) s[g[i]] += d[i];
        }
        std::vector<std::int64_t> out(ng);
        for (std::size_t k = 0; k < ng; ++k) out[k] = static_cast<std::int64_t>(s[k]);
        return Column::int64(std::move(out));
      }
      if (values.type() == Type::float64) {
        // Compensated (Kahan) sums, as the frame library's group sums are.
        struct Acc {
          double sum = 0, comp = 0;
        };
        std::vector<Acc> acc(ng);
        const double* d = values.floats().data();
        for (std::size_t i = 0; i < n; ++i) {
          const std::int64_t k = g[i];
          const double v = d[i];
          if (k < 0 || std::isnan(v)) continue;
          Acc& a = acc[k];
          // comp remembers what rounding did to the last addition, and the next value makes up for
          // it. From a sum of 1e16, adding 1 leaves t at 1e16 and comp at -1; adding 1 again gives
          // y = 2 and t = 1e16 + 2, where a plain sum would stay at 1e16. Compiler options that
          // reorder floating-point arithmetic would cancel comp to zero.
          const double y = v - a.comp;
          const double t = a.sum + y;
          a.comp = (t - a.sum) - y;
          a.sum = t;
        }
        std::vector<double> out(ng);
        for (std::size_t k = 0; k < ng; ++k) out[k] = acc[k].sum;
        return Column::float64(std::move(out));
      }
      if (values.type() == Type::string) {
        // Texts concatenate; a group without any sums to 0, which makes the column object.
        std::vector<std::string> out(ng);
        // seen is needed because a group of empty texts and a group with no text both leave an
        // empty string in out.
        std::vector<std::uint8_t> seen(ng, 0);
        for (std::size_t i = 0; i < n; ++i) {
          if (g[i] >= 0 && !values.is_null(i)) {
            out[g[i]] += values.str(i);
            seen[g[i]] = 1;
          }
        }
        // The result stays a text column only if every group had a text, which also holds with no
        // groups at all.
        if (std::find(seen.begin(), seen.end(), 0) == seen.end()) return Column::strings(out);
        std::vector<Json> mixed(ng);
        for (std::size_t k = 0; k < ng; ++k) mixed[k] = seen[k] ? Json(std::move(out[k])) : Json(0);
        return Column::object(std::move(mixed));
      }
      if (values.type() == Type::object) {
        // Python's + from the group's first value on (a lone value is kept as it is, True
        // stays True); a group without values sums to 0.
        std::vector<Json> out(ng, Json(0));
        std::vector<std::uint8_t> seen(ng, 0);
        for (std::size_t i = 0; i < n; ++i) {
          if (g[i] < 0) continue;
          const Json& v = values.objects()[i];
          if (json_is_missing(v)) continue;
          Json& a = out[g[i]];
          const char* vt = python_cell_type_name(values, i);
          // The initial Json(0) is a result for groups without values, not a starting term: the
          // first value replaces it. Otherwise a text would be added to a number, and a lone True
          // would become 1.
          if (!seen[g[i]]) {
            if (values.is_stamp(i))
              throw TypeError("unsupported operand type(s) for +: 'Timestamp' and 'Timestamp'");
            a = v;
            seen[g[i]] = 1;
          } else if (values.is_stamp(i)) {
            throw TypeError(std::string("unsupported operand type(s) for +: '") + python_type_name(a) +
                            "' and '" + vt + "'");
          } else if (v.is_string() && a.is_string()) {
            a = a.get<std::string>() + v.get<std::string>();
          } else if ((v.is_number() || v.is_boolean()) && (a.is_number() || a.is_boolean())) {
            // Booleans count as integers, so True + True gives 2 and True + 2 gives 3. One
            // non-integer operand makes the sum a double, as in 1 + 0.5 = 1.5, and later additions
            // stay in doubles.
            const bool ints =
                (a.is_number_integer() || a.is_boolean()) && (v.is_number_integer() || v.is_boolean());
            auto as_int = [](const Json& x) {
              return x.is_boolean() ? std::int64_t{x.get<bool>()} : x.get<std::int64_t>();
            };
            auto as_dbl = [](const Json& x) {
              return x.is_boolean() ? (x.get<bool>() ? 1.0 : 0.0) : x.get<double>();
            };
            if (ints)
              a = static_cast<std::int64_t>(static_cast<std::uint64_t>(as_int(a)) +
                                            static_cast<std::uint64_t>(as_int(v)));
            else
              a = as_dbl(a) + as_dbl(v);
          } else if (a.is_string()) {
            // The wording depends on the left operand, the sum so far: text on the left has its
            // own message, and other mismatches name both types.
            throw TypeError(std::string("can only concatenate str (not \"") + vt + "\") to str");
          } else {
            throw TypeError(std::string("unsupported operand type(s) for +: '") + python_type_name(a) +
                            "' and '" + vt + "'");
          }
        }
        return Column::object(std::move(out));
      }
      if (values.type() == Type::timedelta) {
        // Time spans add up exactly, NaT left out; a sum past the range fails.
        __extension__ std::vector<__int128> s(ng, 0);
        const auto* d = values.ints().data();
        for (std::size_t i = 0; i < n; ++i)
          if (g[i] >= 0 && d[i] != kNaT) s[g[i]] += d[i];
        std::vector<std::int64_t> out(ng);
        for (std::size_t k = 0; k < ng; ++k) out[k] = checked_span(s[k]);
        return Column::timedelta(std::move(out));
      }
      // Reached by date-times, which have no sum.
      no_agg(values, "sum");
    }
    case AggFunc::mean: {
      if (!numeric_values(values)) no_agg(values, "mean");
      struct Acc {
        double sum = 0, comp = 0;
        std::int64_t n = 0;
      };
      std::vector<Acc> acc(ng);
      for_numbers(values, [&](std::size_t i, double v) {
        if (g[i] < 0) return;
        Acc& a = acc[g[i]];
        // The same compensation as in the float64 sum. Integers and booleans are added as doubles
        // here, so a mean does not wrap where an integer sum would.
        const double y = v - a.comp;
        const double t = a.sum + y;
        a.comp = (t - a.sum) - y;
        a.sum = t;
        ++a.n;
      });
      std::vector<double> out(ng);
      for (std::size_t k = 0; k < ng; ++k)
        out[k] = acc[k].n ? acc[k].sum / static_cast<double>(acc[k].n) : kNaN;
      return Column::float64(std::move(out));
    }
    case AggFunc::std:
    case AggFunc::var: {
      if (!numeric_values(values)) no_agg(values, func == AggFunc::std ? "std" : "var");
      // Welford's update, as the frame library's group variance uses.
      struct Acc {
        double mean = 0, m2 = 0;
        std::int64_t n = 0;
      };
      std::vector<Acc> acc(ng);
      for_numbers(values, [&](std::size_t i, double v) {
        if (g[i] < 0) return;
        Acc& a = acc[g[i]];
        ++a.n;
        // The update needs the mean both before and after the new value, so the old one is saved
        // first. For 2, 4, 6 the mean goes 2, 3, 4 and m2 goes 0, 2, 8; the variance is 8 / 2 = 4
        // and the std 2.
        const double old = a.mean;
        a.mean += (v - old) / static_cast<double>(a.n);
        a.m2 += (v - a.mean) * (v - old);
      });
      std::vector<double> out(ng);
      for (std::size_t k = 0; k < ng; ++k) {
        // A single value has no sample variance and gives NaN, which sqrt passes on for std.
        const double var = acc[k].n > 1 ? acc[k].m2 / static_cast<double>(acc[k].n - 1) : kNaN;
        out[k] = func == AggFunc::std ? std::sqrt(var) : var;
      }
      return Column::float64(std::move(out));
    }
    case AggFunc::median:
      break;  // handled by median()
    case AggFunc::min:
    case AggFunc::max: {
      const bool want_max = func == AggFunc::max;
      // Tracks the row of the best value instead of the value itself, so one loop serves all types
      // and take returns the cell in its own type. -1 means no value yet, and groups still at -1
      // at the end come out missing.
      std::vector<std::int64_t> best(ng, -1);
      // Missing rows are skipped before any comparison; a NaN accepted as the first best would
      // never be replaced, as every ordering test against it is false. less is not called while b
      // is -1, which is no valid row. Because it is strict, the earliest row wins among equal
      // values, for min and max alike.
      auto pick = [&](auto&& less) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::int64_t k = g[i];
          if (k < 0 || values.is_null(i)) continue;
          std::int64_t& b = best[k];
          if (b < 0 ||
              (want_max ? less(b, static_cast<std::int64_t>(i)) : less(static_cast<std::int64_t>(i), b)))
            b = static_cast<std::int64_t>(i);
        }
      };
      switch (values.type()) {
        case Type::int64:
        case Type::datetime:
        case Type::timedelta: {
          const auto* d = values.ints().data();
          pick([d](std::int64_t a, std::int64_t b) { return d[a] < d[b]; });
          break;
        }
        case Type::float64: {
          const auto* d = values.floats().data();
          pick([d](std::int64_t a, std::int64_t b) { return d[a] < d[b]; });
          break;
        }
        case Type::boolean: {
          const auto* d = values.bools().data();
          pick([d](std::int64_t a, std::int64_t b) { return d[a] < d[b]; });
          break;
        }
        case Type::string:
          pick([&](std::int64_t a, std::int64_t b) {
            return values.str(static_cast<std::size_t>(a)) < values.str(static_cast<std::size_t>(b));
          });
          return infer_labels(values.take(best), true, false);  // no text at all: float64 NaN
        case Type::object:
          // Cells are compared by python_cell_less, since an object column may mix types that have
          // no common C++ ordering.
          pick([&](std::int64_t a, std::int64_t b) {
            return python_cell_less(values, static_cast<std::size_t>(a), static_cast<std::size_t>(b));
          });
          // Extremes of object values are typed as the frame library infers them.
          return infer_labels(values.take(best), true, false);
      }
      return values.take(best);
    }
    case AggFunc::first:
    case AggFunc::last: {
      std::vector<std::int64_t> pickr(ng, -1);
      const bool nulls = values.has_nulls();
      for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t k = g[i];
        if (k < 0 || (nulls && values.is_null(i))) continue;
        // Rows run in ascending order, so last simply overwrites and first writes only while the
        // slot is unset.
        if (func == AggFunc::last || pickr[k] < 0) pickr[k] = static_cast<std::int64_t>(i);
      }
      Column out = values.take(pickr);
      // A group without a present text or object value gives None (numbers NaN, times NaT).
      if (values.type() == Type::string || values.type() == Type::object) {
        // The mask marks the groups that found no row; where_set puts None in those, whatever kind
        // of missing value take left there.
        std::vector<std::uint8_t> none(ng);
        for (std::size_t k = 0; k < ng; ++k) none[k] = pickr[k] < 0;
        out = out.where_set(none, Scalar::null(NullKind::none));
      }
      return out;
    }
    case AggFunc::nunique: {
      // Reduces the count to distinct (group, value) pairs. Value codes are below width, so g *
      // width + code differs for each pair: with width 3, group 2 and value 1 give 7, while group
      // 1 ends at 5. Rows without a group or a value get -1 and count for nothing.
      const Factorized v = factorize(values);
      const auto width = static_cast<std::int64_t>(std::max<std::size_t>(v.n_codes, 1));
      std::vector<std::int64_t> pair(n);
      for (std::size_t i = 0; i < n; ++i)
        pair[i] = (g[i] < 0 || v.codes[i] < 0) ? -1 : g[i] * width + v.codes[i];
      const Factorized p = factorize_codes(pair);
      std::vector<std::int64_t> out(ng, 0);
      // p.first_rows has one row per distinct pair, and the raw code of that row tells which group
      // the pair belongs to.
      for (std::int64_t r : p.first_rows) ++out[g[r]];
      return Column::int64(std::move(out));
    }
  }
  return Column();
}

// Works on the grouped row list, so its results are already in final order and must not be
// reordered.
Column GroupBy::median(const Column& values) const {
  const std::size_t ng = ngroups_;
  if (!numeric_values(values)) no_agg(values, "median");
  // Must come before offsets_ is read below, as this call is what fills it.
  const auto& rows = ordered_rows();
  std::vector<double> out(ng), buf;
  for (std::size_t k = 0; k < ng; ++k) {
    buf.clear();
    for (std::int64_t r = offsets_[k]; r < offsets_[k + 1]; ++r) {
      const auto i = static_cast<std::size_t>(rows[r]);
      if (values.is_null(i)) continue;
      switch (values.type()) {
        case Type::int64:
          buf.push_back(static_cast<double>(values.ints()[i]));
          break;
        case Type::boolean:
          buf.push_back(values.bools()[i]);
          break;
        default:
          buf.push_back(values.floats()[i]);
          break;
      }
    }
    if (buf.empty()) {
      out[k] = kNaN;
      continue;
    }
    const std::size_t m = buf.size() / 2;
    // nth_element puts the upper middle value at m with nothing larger before it, without a full
    // sort. For {7, 1, 5, 3}, m is 2 and hi is 5; the part before it holds 1 and 3, whose maximum
    // 3 is the lower middle, so the median is 4. For an odd count such as {7, 1, 5}, hi = 5 is the
    // answer.
    std::nth_element(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(m), buf.end());
    const double hi = buf[m];
    if (buf.size() % 2) {
      out[k] = hi;
    } else {
      const double lo = *std::max_element(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(m));
      out[k] = (lo + hi) / 2;
    }
  }
  return Column::float64(std::move(out));
}

// Starts from the key columns and appends one column per aggregation, in the given order. df must
// have the rows the groups were built from: a different length throws for every function except
// size.
Frame GroupBy::agg(const Frame& df, const std::vector<Aggregation>& aggs) const {
  Frame out = keys_;
  for (const Aggregation& a : aggs) {
    // Handled apart because size needs no input column; a.column is not looked up and may name
    // nothing. Without a name the result is called "size", whereas other aggregates take the name
    // of their column.
    if (a.func == AggFunc::size) {
      std::vector<std::int64_t> sizes(ngroups_, 0);
      for (Code c : raw_codes_)
        if (c >= 0) ++sizes[c];
      out.insert_column(out.num_columns(), a.name.empty() ? "size" : a.name,
                        in_group_order(Column::int64(std::move(sizes))));
      continue;
    }
    const Column& values = df.column(a.column);
    Column result = aggregate(values, a.func);
    const std::string& name = a.name.empty() ? a.column : a.name;
    // Aggregates are appended even when a key has the same name.
    out.insert_column(out.num_columns(), name, std::move(result));
  }
  return out;
}

// Groups and aggregates in one go. Calling it again regroups the rows, so for several rounds over
// the same keys one GroupBy object saves that work.
Frame group_by(const Frame& df, const std::vector<std::string>& keys, const std::vector<Aggregation>& aggs,
               GroupByOptions options) {
  return GroupBy(df, keys, options).agg(df, aggs);
}

}  // namespace vx::frame
