// The 26 scalar functions of the transformation language, over whole columns.
#include "data/transform/dsl_eval.h"
#include "data/transform/dsl_gather.h"
#include "data/transform/dsl_operators.h"
#include "data/transform/dsl_util.h"
#include "platform/frame/convert.h"
#include "platform/frame/date_ops.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/str_ops.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::transform {

namespace {

// Evaluates one scalar function call and gives its result as a column with a cell for each row of
// the frame. _evaluate_scalar_function evaluates the arguments first, packs them with the frame
// and the call node into a Call, and then picks a branch by the lower-cased name. The branches
// read their inputs through Call, which spreads single values over the rows, turns cells into text
// or date-times, or insists on one single parameter. Bad input surfaces as exceptions; as for
// missing cells, concat skips them, contains answers false, and coalesce and safe_divide try to
// fill them.
class IndexError : public vx::py::Error {
 public:
  using vx::py::Error::Error;
};

// Holds references to the frame and the call node, so it must not outlive the evaluation that
// built it. The argument values are its own and stand in call order.
struct Call {
  const Frame& df;
  const FuncCall& func;
  std::vector<EvalValue> args;

  // Functions that do not check their argument count rely on this bounds check: abs() with no
  // argument ends here as an IndexError rather than reading past the vector.
  const EvalValue& arg(std::size_t i) const {
    if (i >= args.size()) throw IndexError("list index out of range");
    return args[i];
  }
  // Gives a column as long as the frame even for a single value, which lets the row loops index
  // arguments by row without asking what shape they had.
  Column spread(std::size_t i) const { return _ensure_series(df, arg(i)); }
  Column text(std::size_t i) const { return _series_string(spread(i)); }
  void require(std::size_t count, const char* message) const {
    if (args.size() != count) throw vx::py::ValueError(message);
  }
  // A parameter: one single value, taken as its text form.
  std::string param_text(std::size_t i, const char* what) const {
    const EvalValue& v = arg(i);
    // A column is refused even if its cells are all equal, because the text functions take one
    // search text, prefix or grain for the whole column.
    if (is_column(v)) throw vx::py::ValueError(func.name + " needs a single value as its " + what + ", not a column");
    return text_form(single(v));
  }
  Column datetimes(std::size_t i) const {
    vx::frame::ToDatetimeOptions options;
    // Set in this one place so that year, yearmonth, date_trunc, to_date and to_datetime treat
    // unreadable values alike.
    options.errors = vx::frame::Errors::coerce;
    return vx::frame::to_datetime(spread(i), options);
  }
};

// Being noreturn is what lets the datetime cases of the switches below stand without a break:
// control cannot fall through into default.
[[noreturn]] void not_numeric(const Column& c, const std::string& what) {
  throw vx::py::TypeError("bad operand type for " + what + ": '" +
                          std::string(c.type() == Type::datetime ? "Timestamp" : "str") + "'");
}

// Applies `f` to the numbers of a general-values or text column (missing stays missing);
// any other present value fails.
template <class F>
Column map_object_numbers(const Column& c, const std::string& what, F&& f) {
  const std::size_t n = c.size();
  std::vector<Json> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (c.is_null(i)) {
      // A general-values column keeps its own form of missing value; the other column types get a
      // plain null.
      out[i] = c.type() == Type::object ? c.objects()[i] : Json(nullptr);
      continue;
    }
    // A text column therefore passes only when each of its cells is missing; the first present
    // text raises the error.
    if (c.type() != Type::object) not_numeric(c, what);
    const Json& v = c.objects()[i];
    if (v.is_number() || v.is_boolean()) {
      out[i] = f(v);
    } else {
      throw vx::py::TypeError("bad operand type for " + what + ": '" + type_name(Scalar::of_json(v)) + "'");
    }
  }
  return Column::object(std::move(out));
}

Column abs_of(const Column& c) {
  switch (c.type()) {
    case Type::int64:
    case Type::float64:
    case Type::boolean:
      return vx::frame::abs(c);
    case Type::datetime:
      not_numeric(c, "abs()");
    default:
      return map_object_numbers(c, "abs()", [](const Json& v) -> Json {
        if (v.is_boolean()) return Json(v.get<bool>() ? 1 : 0);
        if (int64_json(v)) {
          const auto x = v.get<std::int64_t>();
          // Negating through unsigned arithmetic avoids signed overflow: -5 gives 5, and the
          // smallest 64-bit integer, which has no positive counterpart, wraps back to itself.
          return Json(x < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(x)) : x);
        }
        return Json(std::fabs(v.get<double>()));
      });
  }
}

// The result keeps the kind of its input: whole numbers go through integer rounding and never pass
// through a double, so large ones lose no digits, and real ones round half to even (2.5 gives 2,
// 3.5 gives 4).
Column round_of(const Column& c, int digits) {
  const std::size_t n = c.size();
  switch (c.type()) {
    case Type::int64: {
      std::vector<std::int64_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = vx::py::round_int(c.ints()[i], digits);
      return Column::int64(std::move(out));
    }
    case Type::float64: {
      std::vector<double> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = vx::py::round_half_even(c.floats()[i], digits);
      return Column::float64(std::move(out));
    }
    case Type::boolean:
      // A flag column comes back unchanged, whereas a truth value inside a general-values column
      // becomes 0 or 1 below.
      return c;
    case Type::datetime:
      not_numeric(c, "round()");
    default:
      return map_object_numbers(c, "round()", [&](const Json& v) -> Json {
        if (v.is_boolean()) return Json(v.get<bool>() ? 1 : 0);
        if (int64_json(v)) return Json(vx::py::round_int(v.get<std::int64_t>(), digits));
        return Json(vx::py::round_half_even(v.get<double>(), digits));
      });
  }
}

// The result is a real column whatever the input type: whole numbers and flags are only converted,
// so 7 gives 7.0 and true gives 1.0.
Column ceil_floor(const Column& c, bool ceil) {
  const std::size_t n = c.size();
  const char* what = ceil ? "ceil()" : "floor()";
  std::vector<double> out(n);
  switch (c.type()) {
    case Type::int64:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(c.ints()[i]);
      break;
    case Type::boolean:
      for (std::size_t i = 0; i < n; ++i) out[i] = c.bools()[i];
      break;
    case Type::float64:
      for (std::size_t i = 0; i < n; ++i) out[i] = ceil ? std::ceil(c.floats()[i]) : std::floor(c.floats()[i]);
      break;
    case Type::datetime:
      not_numeric(c, what);
    default:
      for (std::size_t i = 0; i < n; ++i) {
        if (c.is_null(i)) {
          // NaN is how a real column marks a missing cell, so nulls from text or general values
          // are turned into it here.
          out[i] = kNaN;
          continue;
        }
        if (c.type() != Type::object) not_numeric(c, what);
        const Json& v = c.objects()[i];
        if (!v.is_number() && !v.is_boolean())
          throw vx::py::TypeError(std::string("bad operand type for ") + what + ": '" +
                                  type_name(Scalar::of_json(v)) + "'");
        const double d = v.is_boolean() ? v.get<bool>() : v.get<double>();
        out[i] = ceil ? std::ceil(d) : std::floor(d);
      }
      break;
  }
  return Column::float64(std::move(out));
}

// Each row starts on the first argument and moves to a later one only while its current cell is
// missing. With a row of null, 5, 7 it moves to the second argument and stays there, giving 5. A
// row with no present cell stays on the first argument and comes out missing. Without arguments no
// row has a source, so the whole column is missing.
Column coalesce(const Call& c) {
  const std::size_t n = c.df.num_rows();
  ValueGather g(n);
  if (c.args.empty()) return g.build();
  const int first = g.add(c.args[0]);
  for (std::size_t i = 0; i < n; ++i) g.set(i, first);
  for (std::size_t k = 1; k < c.args.size(); ++k) {
    const int s = g.add(c.args[k]);
    for (std::size_t i = 0; i < n; ++i)
      if (g.missing(g.source_at(i), i) && !g.missing(s, i)) g.set(i, s);
  }
  return g.build(true);
}

Column nullif(const Call& c) {
  // Must come first: the lines below index args directly, without the bounds check of arg().
  c.require(2, "nullif requires 2 arguments");
  const EvalValue equal = _binary_op(c.df, c.args[0], "=", c.args[1]);
  // One flag per row, set where the language's own "=" holds, so nullif matches exactly what an
  // explicit comparison in a script would match.
  const std::vector<std::uint8_t> mask = truth_mask(c.df, equal);
  Column value = c.spread(0);
  // Whole numbers beside the rows set missing stay whole (general values): a value's text form
  // never depends on the other rows.
  if (value.type() == Type::int64 && std::find(mask.begin(), mask.end(), 1) != mask.end())
    value = vx::frame::astype(value, Type::object);
  return value.where_set(mask, Scalar::null(NullKind::none));
}

// Divides row by row as doubles and puts the third argument wherever no finite quotient exists.
// Both operands are coerced to numbers first, as single values or as whole columns, before being
// spread over the rows.
Column safe_divide(const Call& c) {
  c.require(3, "safe_divide requires 3 arguments");
  const std::size_t n = c.df.num_rows();
  const auto numbers = [&](const EvalValue& v) {
    return is_column(v) ? EvalValue(coerce_numbers(column_of(v))) : EvalValue(coerce_number(single(v)));
  };
  const Column num = _ensure_series(c.df, numbers(c.args[0]));
  const Column den = _ensure_series(c.df, numbers(c.args[1]));
  const auto real = [](const Column& col, std::size_t i) {
    switch (col.type()) {
      case Type::int64:
        return static_cast<double>(col.ints()[i]);
      case Type::float64:
        return col.floats()[i];
      case Type::boolean:
        return static_cast<double>(col.bools()[i]);
      default:
        // A column that is still not numeric after coercion counts as missing, which sends the row
        // to the default.
        return kNaN;
    }
  };
  std::vector<double> q(n);
  std::vector<std::uint8_t> invalid(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double d = real(den, i);
    q[i] = real(num, i) / d;
    // A missing numerator is caught by the last test, since NaN divided by anything is NaN. So 10
    // / 4 keeps 2.5, while 1 / 0, null / 4 and an overflowing quotient take the default.
    invalid[i] = std::isnan(d) || d == 0 || !std::isfinite(q[i]);
  }
  const Column fallback = _ensure_series(c.df, c.args[2]);
  if (fallback.type() == Type::int64 || fallback.type() == Type::float64) {
    // A number default: one real column, as an element-wise choice between numbers gives.
    for (std::size_t i = 0; i < n; ++i)
      if (invalid[i]) q[i] = real(fallback, i);
    return Column::float64(std::move(q));
  }
  // A default that is not a plain number column, such as a text, cannot share a real column, so
  // the gather picks the column type from the cells really taken.
  ValueGather g(n);
  const int quotient = g.add(Column::float64(std::move(q)));
  const int other = g.add(fallback);
  for (std::size_t i = 0; i < n; ++i) g.set(i, invalid[i] ? other : quotient);
  return g.build(true);
}

// Missing cells add nothing, so "a", null, "b" gives "ab", and a row with only missing cells gives
// an empty text, never a missing one.
Column concat(const Call& c) {
  const std::size_t n = c.df.num_rows();
  std::vector<std::string> out(n);
  for (std::size_t k = 0; k < c.args.size(); ++k) {
    const Column t = c.text(k);
    for (std::size_t i = 0; i < n; ++i)
      if (!t.is_null(i)) out[i] += t.str(i);
  }
  return Column::strings(out);
}

Column contains(const Call& c) {
  const Column t = c.text(0);
  // Both sides are upper-cased, which makes the search ignore case; the search text is converted
  // once, outside the row loop. Missing cells keep the initial 0 and so answer false.
  const std::string search = vx::py::upper(c.param_text(1, "search text"));
  std::vector<std::uint8_t> out(t.size(), 0);
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!t.is_null(i)) out[i] = vx::py::upper(t.str(i)).find(search) != std::string::npos;
  return Column::boolean(std::move(out));
}

vx::frame::DatePart part_of(std::string_view name) {
  using vx::frame::DatePart;
  if (name == "year") return DatePart::year;
  if (name == "quarter") return DatePart::quarter;
  if (name == "month") return DatePart::month;
  if (name == "day") return DatePart::day;
  // The fallback stands for "weekday": the caller passes only the five names it has tested, so a
  // new part needs a line here as well as there.
  return DatePart::weekday;
}

Column date_trunc(const Call& c) {
  c.require(2, "date_trunc requires 2 arguments");
  // The grain is the first argument and the date the second. It is normalised before the
  // comparison, and the error message shows the normalised form.
  const std::string grain = normalize_text(c.param_text(0, "grain"));
  using vx::frame::DateGrain;
  DateGrain g;
  if (grain == "year") g = DateGrain::year;
  else if (grain == "quarter") g = DateGrain::quarter;
  else if (grain == "month") g = DateGrain::month;
  else if (grain == "day") g = DateGrain::day;
  else throw vx::py::ValueError("Unsupported date_trunc grain: " + grain);
  return vx::frame::date_floor(c.datetimes(1), g);
}

}  // namespace

EvalValue _evaluate_scalar_function(const Frame& df, const FuncCall& func) {
  const std::string name = ascii_lower(func.name);
  Call c{df, func, {}};
  c.args.reserve(func.args.size());
  // Arguments are evaluated before the name is checked, so an error inside an argument is reported
  // ahead of an unknown or misplaced function.
  for (const Expr& a : func.args) c.args.push_back(evaluate_expr(df, a));
  if (contains_name(AGGREGATE_FUNCTIONS, name))
    throw vx::py::ValueError("Aggregate function requires group by or over: " + func.name);

  if (name == "coalesce") return coalesce(c);
  if (name == "nullif") return nullif(c);
  if (name == "abs") return abs_of(c.spread(0));
  if (name == "round") {
    int digits = 0;
    if (c.args.size() > 1) {
      if (is_column(c.args[1])) throw vx::py::ValueError("round needs a single whole number of digits, not a column");
      const std::int64_t d = whole_number(single(c.args[1]));
      // Clamping before the cast keeps a huge count from wrapping in the narrower int: 5000000000
      // becomes 400.
      digits = static_cast<int>(std::clamp<std::int64_t>(d, -400, 400));
    }
    return round_of(c.spread(0), digits);
  }
  if (name == "ceil") return ceil_floor(c.spread(0), true);
  if (name == "floor") return ceil_floor(c.spread(0), false);
  if (name == "safe_divide") return safe_divide(c);
  if (name == "trim") return vx::frame::str_strip(c.text(0));
  if (name == "upper") return vx::frame::str_upper(c.text(0));
  if (name == "lower") return vx::frame::str_lower(c.text(0));
  if (name == "replace") {
    c.require(3, "replace requires 3 arguments");
    return vx::frame::str_replace(c.text(0), c.param_text(1, "search text"), c.param_text(2, "replacement text"));
  }
  if (name == "concat") return concat(c);
  if (name == "contains") return contains(c);
  if (name == "startswith") return vx::frame::str_startswith(c.text(0), c.param_text(1, "prefix"));
  if (name == "endswith") return vx::frame::str_endswith(c.text(0), c.param_text(1, "suffix"));
  if (name == "year" || name == "quarter" || name == "month" || name == "day" || name == "weekday")
    return vx::frame::date_part(c.datetimes(0), part_of(name));
  if (name == "yearmonth") return vx::frame::strftime(c.datetimes(0), "%Y-%m");
  if (name == "date_trunc") return date_trunc(c);
  if (name == "to_number") return read_numbers(c.spread(0));
  if (name == "to_text") return c.text(0);
  // The frame has no calendar-date type: a date is its date-time at midnight.
  if (name == "to_date") return vx::frame::date_floor(c.datetimes(0), vx::frame::DateGrain::day);
  if (name == "to_datetime") return c.datetimes(0);
  throw vx::py::ValueError("Unknown function: " + func.name);
}

}  // namespace vx::transform
