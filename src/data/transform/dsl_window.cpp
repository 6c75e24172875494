// Window calls of the transformation language: row_number, dense_rank, lag, lead and the
// running or rolling sum, avg and count, over partitions cut from one stable sort.
#include "data/transform/dsl_eval.h"
#include "data/transform/dsl_gather.h"
#include "data/transform/dsl_util.h"
#include "data/transform/dsl_window.h"
#include "platform/frame/sort.h"
#include "platform/py/errors.h"

#include <cmath>
#include <limits>

namespace vx::transform {

namespace {

// Two rows hold the same key value: missing equals missing, numbers by value.
bool same_cell(const Column& c, std::size_t a, std::size_t b) {
  switch (c.type()) {
    case Type::int64:
    case Type::datetime:
    case Type::timedelta:
      // NaT is one fixed integer, so two missing dates or spans compare equal without a test of
      // their own.
      return c.ints()[a] == c.ints()[b];
    case Type::float64: {
      const double x = c.floats()[a], y = c.floats()[b];
      // NaN is unequal to itself, so without the second test each missing key would open a
      // partition of its own.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Type::boolean:
      return c.bools()[a] == c.bools()[b];
    case Type::string:
      // When either cell is missing the answer is settled here, before str is read: equal only if
      // both are missing.
      if (c.is_null(a) || c.is_null(b)) return c.is_null(a) && c.is_null(b);
      return c.str(a) == c.str(b);
    case Type::object: {
      const auto& x = c.objects()[a];
      const auto& y = c.objects()[b];
      const bool mx = vx::frame::json_is_missing(x), my = vx::frame::json_is_missing(y);
      // Null and NaN count as the same missing key. Testing this first also keeps NaN out of the
      // number comparison below.
      if (mx || my) return mx && my;
      if (x.is_number() && y.is_number()) return x.get<double>() == y.get<double>();
      return x == y;
    }
  }
  return false;
}

// With no keys any two rows are equal. Callers pass row positions of the frame, not places in the
// sorted order.
bool same_row(const std::vector<const Column*>& keys, std::size_t a, std::size_t b) {
  for (const Column* k : keys)
    if (!same_cell(*k, a, b)) return false;
  return true;
}

// Partitions as runs [begin, end) of the sorted order, in which equal keys stand together.
struct Runs {
  std::vector<std::size_t> starts;  // start of each run, then the end
  // Starts {0, 3, 5} describe two runs, [0, 3) and [3, 5). An empty list means no runs.
  std::size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

// Only neighbours in the sorted order are compared, which is enough because the partition keys
// lead the sort. Sorted keys a, a, b give starts {0, 2, 3}. With keys but no rows there are no
// runs, whereas without keys there is one empty run; _evaluate_window_expr tells these cases
// apart.
Runs partitions(const std::vector<const Column*>& keys, const std::vector<std::int64_t>& order) {
  const std::size_t n = order.size();
  Runs runs;
  if (keys.empty()) {
    runs.starts = {0, n};  // one partition, even without rows
    return runs;
  }
  if (n == 0) return runs;
  runs.starts.push_back(0);
  for (std::size_t k = 1; k < n; ++k)
    if (!same_row(keys, static_cast<std::size_t>(order[k]), static_cast<std::size_t>(order[k - 1])))
      runs.starts.push_back(k);
  runs.starts.push_back(n);
  return runs;
}

// Walks each run in sorted order but writes to out[row], so the result lines up with the input
// rows again. The sorted position k only supplies the number.
Column numbering(const Runs& runs, const std::vector<std::int64_t>& order, const std::vector<const Column*>& order_keys,
                 bool dense) {
  const std::size_t n = order.size();
  std::vector<std::int64_t> out(n);
  for (std::size_t r = 0; r < runs.count(); ++r) {
    std::int64_t rank = 0;
    for (std::size_t k = runs.starts[r]; k < runs.starts[r + 1]; ++k) {
      const auto row = static_cast<std::size_t>(order[k]);
      if (!dense) {
        out[row] = static_cast<std::int64_t>(k - runs.starts[r] + 1);
      } else {
        // The first row of a run always raises the rank, so each partition starts at 1 and order[k
        // - 1] is never read across a boundary or before the start. Order values 10, 10, 20 get 1,
        // 1, 2.
        if (k == runs.starts[r] || !same_row(order_keys, row, static_cast<std::size_t>(order[k - 1]))) ++rank;
        out[row] = rank;
      }
    }
  }
  return Column::int64(std::move(out));
}

Column offset_values(const Runs& runs, const std::vector<std::int64_t>& order, const Column& value,
                     std::int64_t offset, bool lag) {
  const std::size_t n = order.size();
  // -1 marks a row whose target falls outside its partition.
  std::vector<std::int64_t> source(n, -1);
  for (std::size_t r = 0; r < runs.count(); ++r) {
    const std::size_t begin = runs.starts[r];
    // The offset may be any 64-bit integer, and adding it to a position could overflow there; 128
    // bits hold every result. A negative offset simply turns the direction round.
    const auto len = static_cast<__int128>(runs.starts[r + 1] - begin);
    for (std::size_t k = begin; k < runs.starts[r + 1]; ++k) {
      const auto p = static_cast<__int128>(k - begin);
      const __int128 target = lag ? p - offset : p + offset;
      if (target >= 0 && target < len)
        source[static_cast<std::size_t>(order[k])] = order[begin + static_cast<std::size_t>(target)];
    }
  }
  // If a run holds rows 4, 0, 2 in sorted order, lag by 1 gives source[4] = -1, source[0] = 4 and
  // source[2] = 0.
  return value.take(source);
}

// Running (unbounded preceding to the row) or rolling (the row and up to `preceding` rows
// before it) sum, avg or count.
Column frame_aggregate(const Runs& runs, const std::vector<std::int64_t>& order, const Column& values,
                       std::string_view fn, bool running, std::int64_t preceding) {
  const std::size_t n = order.size();
  // Count is a count of rows: the values are not looked at, so missing ones count too. A running
  // count is therefore the row number, as integers, while the rolling one comes out as reals.
  if (fn == "count") {
    if (running) return numbering(runs, order, {}, false);
    std::vector<double> out(n);
    // The addition is made in 128 bits because the largest 64-bit value plus one would not fit.
    // With 2 preceding rows the window is 3 and a run counts 1, 2, 3, 3.
    const auto window = static_cast<unsigned __int128>(preceding) + 1;
    for (std::size_t r = 0; r < runs.count(); ++r)
      for (std::size_t k = runs.starts[r]; k < runs.starts[r + 1]; ++k) {
        const auto p = static_cast<unsigned __int128>(k - runs.starts[r] + 1);
        out[static_cast<std::size_t>(order[k])] = static_cast<double>(p < window ? p : window);
      }
    return Column::float64(std::move(out));
  }
  Column coerced;
  const bool numeric = values.type() == Type::int64 || values.type() == Type::float64;
  if (!numeric) coerced = coerce_numbers(values);
  // numbers may refer to coerced, which therefore has to stay alive, unmoved, until the function
  // returns.
  const Column& numbers = numeric ? values : coerced;
  const bool ints = numbers.type() == Type::int64;
  const auto value_at = [&](std::size_t row) {
    return ints ? static_cast<double>(numbers.ints()[row]) : numbers.floats()[row];
  };
  const bool avg = fn == "avg";
  if (running && !avg && ints) {
    // Whole numbers stay whole in a running sum.
    std::vector<std::int64_t> out(n);
    for (std::size_t r = 0; r < runs.count(); ++r) {
      // Unsigned arithmetic wraps on overflow, where a signed sum would be undefined behaviour.
      // The cast back gives the same bits as a signed number.
      std::uint64_t acc = 0;
      for (std::size_t k = runs.starts[r]; k < runs.starts[r + 1]; ++k) {
        const auto row = static_cast<std::size_t>(order[k]);
        acc += static_cast<std::uint64_t>(numbers.ints()[row]);
        out[row] = static_cast<std::int64_t>(acc);
      }
    }
    return Column::int64(std::move(out));
  }
  // Starting from NaN lets the loops below skip a row and leave its result missing.
  std::vector<double> out(n, kNaN);
  for (std::size_t r = 0; r < runs.count(); ++r) {
    const std::size_t begin = runs.starts[r], end = runs.starts[r + 1];
    if (running) {
      double sum = 0;
      std::int64_t present = 0;
      for (std::size_t k = begin; k < end; ++k) {
        const auto row = static_cast<std::size_t>(order[k]);
        const double v = value_at(row);
        if (std::isnan(v)) continue;  // missing: missing result, the sum goes on
        sum += v;
        ++present;
        // The average divides by the values present so far, not by the rows: 1, missing, 3 gives
        // 1, missing, 2.
        out[row] = avg ? sum / static_cast<double>(present) : sum;
      }
      continue;
    }
    // Rolling window: compensated sums of the finite values, added and removed as it
    // slides; infinities are counted instead, so that one leaving the window leaves no NaN.
    double sum = 0, comp = 0;
    // present counts infinities as well as finite values; only NaN is left out. It is both the
    // divisor of the average and the test for an empty window.
    std::int64_t present = 0, pos_inf = 0, neg_inf = 0;
    const auto add = [&](double v, double sign) {
      if (std::isinf(v)) {
        (v > 0 ? pos_inf : neg_inf) += static_cast<std::int64_t>(sign);
        return;
      }
      // comp carries the low-order part lost in the previous addition and is taken off the next
      // term. Removal uses the same path with sign -1, so the correction covers values leaving as
      // well as entering.
      const double y = sign * v - comp;
      const double t = sum + y;
      comp = (t - sum) - y;
      sum = t;
    };
    const auto total = [&] {
      // Infinities of both signs in one window have no defined sum, so the result is missing while
      // both are inside.
      if (pos_inf && neg_inf) return kNaN;
      if (pos_inf) return std::numeric_limits<double>::infinity();
      if (neg_inf) return -std::numeric_limits<double>::infinity();
      return sum;
    };
    const auto len = end - begin;
    // A window at least as long as the run is cut to the run's length, so the cast cannot lose
    // bits and the removal step below never runs.
    const std::size_t window =
        static_cast<unsigned __int128>(preceding) + 1 >= len ? len : static_cast<std::size_t>(preceding) + 1;
    for (std::size_t k = begin; k < end; ++k) {
      const auto row = static_cast<std::size_t>(order[k]);
      const double v = value_at(row);
      if (!std::isnan(v)) {
        add(v, 1);
        ++present;
      }
      // The row entering is added before the one leaving is taken off. With a window of 2, the
      // third row of the run removes the first.
      if (k >= begin + window) {
        const double old = value_at(static_cast<std::size_t>(order[k - window]));
        if (!std::isnan(old)) {
          add(old, -1);
          // Once no value is left, the sums are set back to exactly zero, so rounding residue does
          // not leak into later windows.
          if (--present == 0) sum = comp = 0;
        }
      }
      // Unlike in the running case, a row that is itself missing still gets a result if its window
      // holds a value. With 1 preceding row, the values 1, missing, 3 sum to 1, 1, 3.
      if (present > 0) out[row] = avg ? total() / static_cast<double>(present) : total();
    }
  }
  return Column::float64(std::move(out));
}

}  // namespace

bool _frame_is_running(const WindowSpec& spec) {
  // Leaving out the frame altogether means running. A frame with only one bound fits neither this
  // test nor the rolling one and is refused by the caller.
  if (!spec.frame_start && !spec.frame_end) return true;
  return spec.frame_start && spec.frame_start->kind == "unbounded_preceding" && spec.frame_end &&
         spec.frame_end->kind == "current_row";
}

bool _frame_is_rolling_preceding(const WindowSpec& spec) {
  return spec.frame_start && spec.frame_start->kind == "preceding" && spec.frame_end &&
         spec.frame_end->kind == "current_row";
}

// Checks the call, sorts all rows once by partition and order keys, cuts the order into runs and
// hands both to the helper for the function. The helpers write by input row, so the result aligns
// with df.
EvalValue _evaluate_window_expr(const Frame& df, const WindowExpr& expr) {
  const FuncCall& func = expr.func;
  const WindowSpec& spec = expr.spec;
  // The lowered name picks the function, while error messages keep the spelling from the script.
  const std::string name = ascii_lower(func.name);
  if (!contains_name(WINDOW_FUNCTIONS, name)) throw vx::py::ValueError("Unknown window function: " + func.name);
  if (spec.order_by.empty()) throw vx::py::ValueError("Window function requires order by");

  // Partition keys, then order items, each evaluated once on the whole input.
  const std::size_t n_keys = spec.partition_by.size() + spec.order_by.size();
  std::vector<EvalValue> key_values;
  key_values.reserve(n_keys);
  // argsort takes a span of bool, and std::vector<bool> packs its flags into bits and cannot
  // provide one.
  std::unique_ptr<bool[]> ascending(new bool[n_keys]);
  for (const Expr& p : spec.partition_by) {
    // The current size is the index of the key about to be added, so the flag must be written
    // before push_back.
    ascending[key_values.size()] = true;
    key_values.push_back(evaluate_expr(df, p));
  }
  for (const SortItem& item : spec.order_by) {
    ascending[key_values.size()] = item.ascending;
    key_values.push_back(evaluate_expr(df, *item.expr));
  }

  const bool offsets = name == "lag" || name == "lead";
  if ((name == "sum" || name == "avg") && func.args.size() != 1)
    throw vx::py::ValueError(func.name + " requires 1 argument");
  if (offsets && func.args.empty()) throw vx::py::ValueError(func.name + " requires at least 1 argument");
  // For the other functions the argument stays null and is spread as a column of nulls that they
  // do not read.
  EvalValue argument = Scalar();
  if (name == "sum" || name == "avg" || offsets) argument = evaluate_expr(df, func.args[0]);
  Column value_scratch;
  const Column& value = ensure_series_ref(df, argument, value_scratch);

  // One stable sort: partition keys ascending, then the order items; ties keep input order.
  std::vector<Column> scratch(n_keys);
  // keys points into scratch and key_values, so neither may grow or be moved while keys is in use.
  std::vector<const Column*> keys(n_keys);
  for (std::size_t i = 0; i < n_keys; ++i) keys[i] = &ensure_series_ref(df, key_values[i], scratch[i]);
  const std::vector<std::int64_t> order =
      vx::frame::argsort(keys, std::span<const bool>(ascending.get(), n_keys), vx::frame::NaPosition::last);
  const std::size_t n_partition = spec.partition_by.size();
  const std::vector<const Column*> partition_keys(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n_partition));
  const Runs runs = partitions(partition_keys, order);
  // This happens only with partition keys and no rows; an empty input without them goes on and
  // gets the function's own column type.
  if (runs.count() == 0) return Column::object({});

  if (name == "row_number") return numbering(runs, order, {}, false);
  if (name == "dense_rank") {
    const std::vector<const Column*> order_keys(keys.begin() + static_cast<std::ptrdiff_t>(n_partition), keys.end());
    return numbering(runs, order, order_keys, true);
  }
  if (offsets) {
    std::int64_t offset = 1;
    // Only a literal second argument is read; with any other expression the offset stays 1.
    if (func.args.size() >= 2)
      if (func.args[1].is<Literal>()) offset = whole_number(single(evaluate_expr(df, func.args[1])));
    Column shifted = offset_values(runs, order, value, offset, name == "lag");
    if (func.args.size() < 3) return shifted;
    const EvalValue fill = evaluate_expr(df, func.args[2]);
    // A null default would change nothing, so the shifted column is returned with its own type.
    if (!is_column(fill) && single(fill).kind() == Scalar::Kind::null) return shifted;
    // The size is taken here because the next line moves shifted away.
    ValueGather g(shifted.size());
    const int own = g.add(std::move(shifted));
    const int other = g.add(_ensure_series(df, fill));
    // The test looks at the shifted cell, so a missing value fetched from inside the partition is
    // replaced by the default too.
    for (std::size_t i = 0; i < g.size(); ++i) g.set(i, g.missing(own, i) ? other : own);
    return g.build(true);
  }
  const bool running = _frame_is_running(spec);
  // The frame is checked only for sum, avg and count; the functions handled above return before it
  // is looked at.
  if (!running && !_frame_is_rolling_preceding(spec)) throw vx::py::ValueError("Unsupported window frame");
  // The dereference relies on a "preceding" bound always carrying its row count.
  const std::int64_t preceding = running ? 0 : *spec.frame_start->value;
  return frame_aggregate(runs, order, value, name, running, preceding);
}

}  // namespace vx::transform
