// Operators over columns and single values (see dsl_operators.h).
#include "data/transform/dsl_operators.h"

#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vx::transform {

using vx::frame::kNaT;

namespace {

// Applies arithmetic, comparison and logical operators to operands that are whole columns or
// single values. _binary_op dispatches: equality with a text operand goes to
// _maybe_string_compare, and what that declines goes on to arithmetic, compare or logical. The
// first two ask numeric for an accessor per operand, so one loop serves columns and single values
// alike, and fall back to text, date-time or cell-by-cell paths. Two column operands must have
// equal lengths, since loops take the row count from one of them.
class ZeroDivisionError : public vx::py::Error {
 public:
  using vx::py::Error::Error;
};

[[noreturn]] void unsupported_operands(std::string_view op, const EvalValue& a, const EvalValue& b) {
  throw vx::py::TypeError("unsupported operand type(s) for " + std::string(op) + ": '" + type_name(a) + "' and '" +
                          type_name(b) + "'");
}

// At least one operand must be a column. Of two columns only the left one is asked, so they must
// already agree in length.
std::size_t rows_of(const EvalValue& a, const EvalValue& b) {
  if (is_column(a)) return column_of(a).size();
  return column_of(b).size();
}

// ---- numeric operands ---------------------------------------------------------------------

template <class T>
struct Col {
  // Borrowed pointer into the column's storage: the accessor owns nothing, so the column must
  // outlive it.
  const T* p;
  T operator()(std::size_t i) const { return p[i]; }
};
// Ignores the row index, which lets a loop written for columns also take a single operand.
template <class T>
struct Val {
  T v;
  T operator()(std::size_t) const { return v; }
};
using Acc = std::variant<Col<std::int64_t>, Col<std::uint8_t>, Col<double>, Val<std::int64_t>, Val<double>>;

// True when the accessor yields anything but double, so a flag column, read as std::uint8_t, joins
// the integer paths.
template <class A>
constexpr bool integral_acc = !std::is_same_v<decltype(std::declval<A>()(0)), double>;

// A numeric view of an operand: integer, flag and real columns, integer, flag and real values.
std::optional<Acc> numeric(const EvalValue& v) {
  if (!is_column(v)) {
    const Scalar& s = single(v);
    if (s.kind() == K::int64) return Val<std::int64_t>{s.as_int()};
    if (s.kind() == K::boolean) return Val<std::int64_t>{s.as_bool() ? 1 : 0};
    if (s.kind() == K::float64) return Val<double>{s.as_float()};
    // Callers take nullopt as the signal to try their non-numeric paths.
    return std::nullopt;
  }
  const Column& c = column_of(v);
  if (c.type() == Type::int64) return Col<std::int64_t>{c.ints().data()};
  if (c.type() == Type::boolean) return Col<std::uint8_t>{c.bools().data()};
  if (c.type() == Type::float64) return Col<double>{c.floats().data()};
  return std::nullopt;
}

// Signed overflow is undefined in C++, so the sum is taken on unsigned values, where it wraps: the
// largest int64 plus 1 gives the smallest. Integer columns keep their type this way;
// arithmetic_values switches to a real number instead.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// Remainder with the sign of the divisor, as in Python, where C++ gives that of the dividend. For
// -7 and 3, a % b is -1, the signs differ, and adding 3 gives 2; for 7 and -3, 1 becomes -2. b
// must not be zero, which both callers rule out beforehand.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  // The smallest int64 % -1 overflows in C++ and can trap, and a remainder by -1 is 0 in any case.
  if (b == -1) return 0;
  std::int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}
// Same sign rule for reals: -7.5 and 2 give -1.5 from fmod, then 0.5. NaN stays NaN, as adding b
// does not change it.
double floor_mod(double a, double b) {
  double r = std::fmod(a, b);
  if (r != 0) {
    if ((b < 0) != (r < 0)) r += b;
  } else {
    // An exact multiple gives a zero with the divisor's sign: 4.0 and -2.0 yield -0.0.
    r = std::copysign(0.0, b);
  }
  return r;
}

// Arithmetic on two numeric operands of which at least one is a column.
Column arithmetic_columns(char op, const Acc& left, const Acc& right, std::size_t n) {
  // The lambda is instantiated for each pair of accessor types, so the types are settled once and
  // the row loops run without a type test.
  return std::visit(
      [&](auto a, auto b) -> Column {
        // Integer and flag operands give 64-bit integers for everything but '/', which drops
        // through to the real loops below. Flags count as 0 and 1, so true + true gives 2.
        if constexpr (integral_acc<decltype(a)> && integral_acc<decltype(b)>) {
          if (op != '/') {
            std::vector<std::int64_t> out(n);
            bool zero = false;
            switch (op) {
              case '+':
                for (std::size_t i = 0; i < n; ++i) out[i] = wrap_add(a(i), b(i));
                break;
              case '-':
                for (std::size_t i = 0; i < n; ++i) out[i] = wrap_sub(a(i), b(i));
                break;
              case '*':
                for (std::size_t i = 0; i < n; ++i) out[i] = wrap_mul(a(i), b(i));
                break;
              default:
                for (std::size_t i = 0; i < n; ++i) {
                  const std::int64_t d = b(i);
                  if (d == 0) {
                    // The row is skipped because % by zero is undefined in C++. The flag only says
                    // that such rows exist; the loop after the switch finds them again by their
                    // divisor.
                    zero = true;
                    continue;
                  }
                  out[i] = floor_mod(static_cast<std::int64_t>(a(i)), d);
                }
                break;
            }
            if (!zero) return Column::int64(std::move(out));
            // A remainder by zero is missing, and the column becomes real.
            std::vector<double> real(n);
            // One zero divisor turns the whole column real, because integers have no NaN: 7 and 7
            // by 2 and 0 give 1.0 and NaN, while 7 and 7 by 2 and 4 stay integers, 1 and 3.
            for (std::size_t i = 0; i < n; ++i) real[i] = b(i) == 0 ? kNaN : static_cast<double>(out[i]);
            return Column::float64(std::move(real));
          }
        }
        std::vector<double> out(n);
        const auto x = [&](std::size_t i) { return static_cast<double>(a(i)); };
        const auto y = [&](std::size_t i) { return static_cast<double>(b(i)); };
        switch (op) {
          case '+':
            for (std::size_t i = 0; i < n; ++i) out[i] = x(i) + y(i);
            break;
          case '-':
            for (std::size_t i = 0; i < n; ++i) out[i] = x(i) - y(i);
            break;
          case '*':
            for (std::size_t i = 0; i < n; ++i) out[i] = x(i) * y(i);
            break;
          case '/':
            // A zero divisor raises nothing here: IEEE rules give infinity for 1 / 0 and NaN for 0
            // / 0. Two single values raise ZeroDivisionError in arithmetic_values instead.
            for (std::size_t i = 0; i < n; ++i) out[i] = x(i) / y(i);
            break;
          default:
            for (std::size_t i = 0; i < n; ++i) {
              const double d = y(i);
              out[i] = d == 0 ? kNaN : floor_mod(x(i), d);
            }
            break;
        }
        return Column::float64(std::move(out));
      },
      left, right);
}

// Arithmetic on two single numbers, as Python does it.
Scalar arithmetic_values(char op, const Scalar& a, const Scalar& b) {
  // Relies on numeric having accepted both operands, so a kind other than float64 is an integer or
  // a flag.
  const bool ints = a.kind() != K::float64 && b.kind() != K::float64;
  const auto iv = [](const Scalar& s) { return s.kind() == K::boolean ? std::int64_t{s.as_bool()} : s.as_int(); };
  const auto dv = [&](const Scalar& s) { return s.kind() == K::float64 ? s.as_float() : static_cast<double>(iv(s)); };
  if (ints && op != '/') {
    const std::int64_t x = iv(a), y = iv(b);
    std::int64_t r = 0;
    bool overflow = false;
    switch (op) {
      case '+':
        overflow = __builtin_add_overflow(x, y, &r);
        break;
      case '-':
        overflow = __builtin_sub_overflow(x, y, &r);
        break;
      case '*':
        overflow = __builtin_mul_overflow(x, y, &r);
        break;
      default:
        if (y == 0) throw ZeroDivisionError("integer division or modulo by zero");
        r = floor_mod(x, y);
        break;
    }
    // Beyond 64 bits the result is carried as a real number.
    if (!overflow) return Scalar::of_int(r);
  }
  // Reached for '/', for a real operand and after integer overflow, when the operation is redone
  // in double: the largest int64 plus 1 becomes 9223372036854775808.0.
  const double x = dv(a), y = dv(b);
  switch (op) {
    case '+':
      return Scalar::of_float(x + y);
    case '-':
      return Scalar::of_float(x - y);
    case '*':
      return Scalar::of_float(x * y);
    case '/':
      if (y == 0) throw ZeroDivisionError(ints ? "division by zero" : "float division by zero");
      return Scalar::of_float(x / y);
    default:
      if (y == 0) throw ZeroDivisionError("float modulo");
      return Scalar::of_float(floor_mod(x, y));
  }
}

// "N days HH:MM:SS[.fraction]", the text form of a time span.
std::string span_text(std::int64_t ns) {
  constexpr std::int64_t day = 86400LL * 1000000000LL;
  std::int64_t days = ns / day, rest = ns % day;
  // Division truncates toward zero, so a negative remainder borrows a day to keep the clock part
  // positive. For -1 ns, days 0 and rest -1 become days -1 and rest 86399999999999, printed as "-1
  // days +23:59:59.999999999".
  if (rest < 0) rest += day, --days;
  const std::int64_t secs = rest / 1000000000LL, frac = rest % 1000000000LL;
  char buf[96];
  int len = std::snprintf(buf, sizeof buf, "%lld days %s%02lld:%02lld:%02lld", static_cast<long long>(days),
                          days < 0 ? "+" : "", static_cast<long long>(secs / 3600),
                          static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  std::string out(buf, static_cast<std::size_t>(len));
  if (frac) {
    // Six digits suffice for whole microseconds, otherwise nine are printed: 1500000 ns gives
    // .001500 and 1500001 ns gives .001500001.
    len = frac % 1000 ? std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac))
                      : std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(frac / 1000));
    out.append(buf, static_cast<std::size_t>(len));
  }
  return out;
}

// Date-time columns: only the difference of two is defined; it gives time spans, written as
// text since the frame has no time-span type.
EvalValue datetime_arithmetic(std::string_view op, const EvalValue& left, const EvalValue& right) {
  const bool l = is_column(left) && column_of(left).type() == Type::datetime;
  const bool r = is_column(right) && column_of(right).type() == Type::datetime;
  // Throws for everything but column minus column, so both references below are to date-time
  // columns.
  if (op != "-" || !l || !r) unsupported_operands(op, left, right);
  const Column& a = column_of(left);
  const Column& b = column_of(right);
  const std::size_t n = a.size();
  StringArena arena;
  std::vector<NullKind> nulls;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = a.ints()[i], y = b.ints()[i];
    if (x == kNaT || y == kNaT) {
      // The null list is made at the first missing row, with all rows marked present; with no
      // missing row it stays empty.
      if (nulls.empty()) nulls.assign(n, NullKind::present);
      nulls[i] = NullKind::nan;
      // The empty entry keeps the arena at one text per row, so later rows stay at their own
      // index.
      arena.push_back("");
    } else {
      // The difference of two int64 values can need 65 bits, so it is taken in __int128 and
      // reaches checked_span exact.
      arena.push_back(span_text(vx::frame::checked_span(static_cast<__int128>(x) - y)));
    }
  }
  return Column::string(std::move(arena), std::move(nulls));
}

// Tries numbers first, then text joined or repeated when both operands are single, then date-time
// columns; what fits none of these ends in a TypeError. op must not be empty, as its first
// character picks the operation.
EvalValue arithmetic(std::string_view op, const EvalValue& left, const EvalValue& right) {
  const char o = op[0];
  const auto a = numeric(left);
  const auto b = numeric(right);
  if (a && b) {
    if (!is_column(left) && !is_column(right)) return arithmetic_values(o, single(left), single(right));
    return arithmetic_columns(o, *a, *b, rows_of(left, right));
  }
  if (!is_column(left) && !is_column(right)) {
    const Scalar& x = single(left);
    const Scalar& y = single(right);
    if (o == '+' && x.kind() == K::string && y.kind() == K::string) return Scalar::of_string(x.as_string() + y.as_string());
    // Text repeated a whole number of times, as Python's * does.
    if (o == '*' && (x.kind() == K::string) != (y.kind() == K::string)) {
      const Scalar& text = x.kind() == K::string ? x : y;
      const Scalar& times = x.kind() == K::string ? y : x;
      if (times.kind() == K::int64 || times.kind() == K::boolean) {
        const std::int64_t k = times.kind() == K::boolean ? times.as_bool() : times.as_int();
        std::string out;
        if (k > 0 && text.as_string().size() * static_cast<std::size_t>(k) > (std::size_t{1} << 30))
          throw std::length_error("repeated text too long");
        for (std::int64_t i = 0; i < k; ++i) out += text.as_string();
        return Scalar::of_string(std::move(out));
      }
    }
  }
  const bool dt = (is_column(left) && column_of(left).type() == Type::datetime) ||
                  (is_column(right) && column_of(right).type() == Type::datetime);
  if (dt) return datetime_arithmetic(op, left, right);
  unsupported_operands(op, left, right);
}

// ---- comparisons --------------------------------------------------------------------------

enum class Cmp { eq, ne, lt, gt, le, ge };

// Any text not listed gives ge, so the operator must be checked beforehand, as _binary_op does.
Cmp cmp_of(std::string_view op) {
  if (op == "=") return Cmp::eq;
  if (op == "!=") return Cmp::ne;
  if (op == "<") return Cmp::lt;
  if (op == ">") return Cmp::gt;
  if (op == "<=") return Cmp::le;
  return Cmp::ge;
}

// Builds all six results from == and < alone. Since "<=" is read as "not greater", a NaN would
// make it true, so compare tests its numeric columns for NaN before calling.
template <class T>
bool apply(Cmp c, const T& a, const T& b) {
  switch (c) {
    case Cmp::eq:
      return a == b;
    case Cmp::ne:
      return !(a == b);
    case Cmp::lt:
      return a < b;
    case Cmp::gt:
      return b < a;
    case Cmp::le:
      return !(b < a);
    case Cmp::ge:
      return !(a < b);
  }
  return false;
}

bool ordering(Cmp c) { return c != Cmp::eq && c != Cmp::ne; }

[[noreturn]] void not_supported(std::string_view op, const std::string& a, const std::string& b) {
  throw vx::py::TypeError("'" + std::string(op) + "' not supported between instances of '" + a + "' and '" + b + "'");
}

std::int64_t parse_timestamp(const std::string& text) {
  const auto p = vx::frame::parse_datetime(text);
  if (!p) throw vx::py::ValueError("could not convert string to Timestamp: " + vx::py::repr(text));
  return p->ns;
}

// One pair of present values compared by their own kinds (numbers by value, texts by code
// point, date-times by time; a date-time against a text reads the text as a date-time).
// Values of kinds that do not order fail for the ordering operators and are unequal.
bool compare_values(std::string_view op, Cmp c, const Scalar& a, const Scalar& b) {
  const auto number = [](const Scalar& s) { return s.kind() == K::int64 || s.kind() == K::float64 || s.kind() == K::boolean; };
  if (number(a) && number(b)) {
    // Whole numbers and flags compare as int64, because as doubles 9007199254740993 and
    // 9007199254740992 would be equal.
    if (a.kind() != K::float64 && b.kind() != K::float64) {
      const auto iv = [](const Scalar& s) { return s.kind() == K::boolean ? std::int64_t{s.as_bool()} : s.as_int(); };
      return apply(c, iv(a), iv(b));
    }
    return apply(c, a.to_double(), b.to_double());
  }
  if (a.kind() == K::string && b.kind() == K::string) return apply(c, a.as_string(), b.as_string());
  if (a.kind() == K::datetime && b.kind() == K::datetime) return apply(c, a.as_datetime(), b.as_datetime());
  // Only ordering operators read a text as a date-time or throw; equality between unlike kinds
  // skips this block and ends below as unequal.
  if (ordering(c)) {
    if (a.kind() == K::datetime && b.kind() == K::string) return apply(c, a.as_datetime(), parse_timestamp(b.as_string()));
    if (b.kind() == K::datetime && a.kind() == K::string) return apply(c, parse_timestamp(a.as_string()), b.as_datetime());
    not_supported(std::string(op), type_name(a), type_name(b));
  }
  // The equality of the two objects is itself compared with true, which gives plain equality for
  // eq and its inverse for ne. Ordering operators have returned or thrown by now.
  if (a.kind() == K::object && b.kind() == K::object) return apply(c, a.as_object() == b.as_object(), true);
  return c == Cmp::ne;
}

// Comparison without the text rule. Missing on either side: "=" and ordering false, "!=" true.
EvalValue compare(std::string_view op, const EvalValue& left, const EvalValue& right) {
  const Cmp c = cmp_of(op);
  const bool missing_result = c == Cmp::ne;
  if (!is_column(left) && !is_column(right)) {
    const Scalar& a = single(left);
    const Scalar& b = single(right);
    if (a.is_missing() || b.is_missing()) return Scalar::of_bool(missing_result);
    return Scalar::of_bool(compare_values(op, c, a, b));
  }
  const std::size_t n = rows_of(left, right);
  // Each row starts with the answer for a missing value, so the text, date-time and general loops
  // can skip missing rows and write only the others.
  std::vector<std::uint8_t> out(n, missing_result ? 1 : 0);
  const auto a = numeric(left);
  const auto b = numeric(right);
  if (a && b) {
    std::visit(
        [&](auto x, auto y) {
          if constexpr (integral_acc<decltype(x)> && integral_acc<decltype(y)>) {
            for (std::size_t i = 0; i < n; ++i) out[i] = apply(c, std::int64_t{x(i)}, std::int64_t{y(i)});
          } else {
            for (std::size_t i = 0; i < n; ++i) {
              const double u = static_cast<double>(x(i)), v = static_cast<double>(y(i));
              // This loop writes each row, so a NaN must be given the missing result explicitly.
              out[i] = std::isnan(u) || std::isnan(v) ? missing_result : apply(c, u, v);
            }
          }
        },
        *a, *b);
    return Column::boolean(std::move(out));
  }
  // A single missing value compares missing on every row.
  if ((!is_column(left) && single(left).is_missing()) || (!is_column(right) && single(right).is_missing()))
    return Column::boolean(std::move(out));
  // Text column against a text.
  const auto text_col = [](const EvalValue& v) { return is_column(v) && column_of(v).type() == Type::string; };
  const auto text_val = [](const EvalValue& v) { return !is_column(v) && single(v).kind() == K::string; };
  // Texts compare as they stand here, so case and outer blanks count, unlike in
  // _maybe_string_compare, which normalises them.
  if ((text_col(left) && (text_val(right) || text_col(right))) || (text_val(left) && text_col(right))) {
    const auto text_at = [](const EvalValue& v, std::size_t i) -> std::string_view {
      return is_column(v) ? column_of(v).str(i) : std::string_view(single(v).as_string());
    };
    const auto null_at = [](const EvalValue& v, std::size_t i) { return is_column(v) && column_of(v).is_null(i); };
    for (std::size_t i = 0; i < n; ++i)
      if (!null_at(left, i) && !null_at(right, i)) out[i] = apply(c, text_at(left, i), text_at(right, i));
    return Column::boolean(std::move(out));
  }
  // Date-times against date-times, or against a text read once.
  const auto dt_col = [](const EvalValue& v) { return is_column(v) && column_of(v).type() == Type::datetime; };
  // Limited to ordering: under "=" and "!=" a date-time and a text are unequal without parsing,
  // which the cell-by-cell loop settles through compare_values.
  if ((dt_col(left) || dt_col(right)) && (dt_col(left) || text_val(left)) && (dt_col(right) || text_val(right)) &&
      ordering(c)) {
    // Parsed before the loop, so an unreadable text fails even when there are no rows. The 0 is
    // not read, since that side is then a column.
    const std::int64_t lv = text_val(left) ? parse_timestamp(single(left).as_string()) : 0;
    const std::int64_t rv = text_val(right) ? parse_timestamp(single(right).as_string()) : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t x = dt_col(left) ? column_of(left).ints()[i] : lv;
      const std::int64_t y = dt_col(right) ? column_of(right).ints()[i] : rv;
      if (x != kNaT && y != kNaT) out[i] = apply(c, x, y);
    }
    return Column::boolean(std::move(out));
  }
  // General values: cell by cell.
  const Scalar* ls = is_column(left) ? nullptr : &single(left);
  const Scalar* rs = is_column(right) ? nullptr : &single(right);
  for (std::size_t i = 0; i < n; ++i) {
    // Each cell becomes a Scalar of its own, so kinds may vary from row to row; an ordering throws
    // at the first pair of present values whose kinds do not order.
    const Scalar x = ls ? *ls : column_of(left).at(i);
    const Scalar y = rs ? *rs : column_of(right).at(i);
    if (x.is_missing() || y.is_missing()) continue;
    out[i] = compare_values(op, c, x, y);
  }
  return Column::boolean(std::move(out));
}

// Both masks are built in full before they are combined, so the right operand is converted even
// where the left one already decides each row.
EvalValue logical(const Frame& df, bool is_and, const EvalValue& left, const EvalValue& right) {
  std::vector<std::uint8_t> a = truth_mask(df, left);
  const std::vector<std::uint8_t> b = truth_mask(df, right);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = is_and ? (a[i] && b[i]) : (a[i] || b[i]);
  return Column::boolean(std::move(a));
}

}  // namespace

std::optional<Column> _maybe_string_compare(const Frame& df, const EvalValue& left, const EvalValue& right,
                                            std::string_view op) {
  // nullopt means that the text rule does not apply, not that the texts differ; _binary_op then
  // carries on with its other paths.
  if (op != "=" && op != "!=") return std::nullopt;
  const bool left_text = is_text_operand(left);
  if (!left_text && !is_text_operand(right)) return std::nullopt;
  const std::size_t rows = df.num_rows();
  const bool negated = op == "!=";
  // Text columns and texts compare in place: a text is normalised once, a row only when it is
  // not ASCII (the same answers as normalising both sides row by row).
  const auto text_column = [](const EvalValue& v) { return is_column(v) && column_of(v).type() == Type::string; };
  const auto text_value = [](const EvalValue& v) { return !is_column(v) && single(v).kind() == K::string; };
  if ((text_column(left) && (text_value(right) || text_column(right))) || (text_value(left) && text_column(right))) {
    // Starts with the answer for unequal rows, which also covers nulls: two nulls are not equal,
    // so "=" gives 0 and "!=" gives 1.
    std::vector<std::uint8_t> out(rows, negated ? 1 : 0);
    if (text_column(left) && text_column(right)) {
      const Column& a = column_of(left);
      const Column& b = column_of(right);
      for (std::size_t i = 0; i < rows; ++i)
        if (!a.is_null(i) && !b.is_null(i) && normalized_texts_equal(a.str(i), b.str(i))) out[i] = negated ? 0 : 1;
    } else {
      const Column& col = column_of(text_column(left) ? left : right);
      NormalizedTextMatch matches(normalize_text(single(text_column(left) ? right : left).as_string()));
      for (std::size_t i = 0; i < rows; ++i)
        if (!col.is_null(i) && matches(col.str(i))) out[i] = negated ? 0 : 1;
    }
    return Column::boolean(std::move(out));
  }
  // Other mixes, such as a text against numbers, are first turned into text columns and compared
  // there; a null on either side again counts as unequal.
  const Column lhs = _normalize_text_operand(df, left);
  const Column rhs = _normalize_text_operand(df, right);
  std::vector<std::uint8_t> out(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const bool eq = !lhs.is_null(i) && !rhs.is_null(i) && lhs.str(i) == rhs.str(i);
    out[i] = negated ? !eq : eq;
  }
  return Column::boolean(std::move(out));
}

EvalValue _binary_op(const Frame& df, const EvalValue& left, std::string_view op, const EvalValue& right) {
  // Must come before the operator tests, because compare also accepts "=" and "!=" and would apply
  // the rules for kinds instead of the text rule.
  if (auto text = _maybe_string_compare(df, left, right, op)) return std::move(*text);
  if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%") {
    const EvalValue l = _coerce_numeric_if_needed(left);
    const EvalValue r = _coerce_numeric_if_needed(right);
    return arithmetic(op, l, r);
  }
  if (op == "=" || op == "!=" || op == ">" || op == "<" || op == ">=" || op == "<=") return compare(op, left, right);
  if (op == "and") return logical(df, true, left, right);
  if (op == "or") return logical(df, false, left, right);
  throw vx::py::ValueError("Unsupported operator: " + std::string(op));
}

EvalValue negate(const EvalValue& value) {
  if (!is_column(value)) {
    const Scalar& s = single(value);
    switch (s.kind()) {
      case K::int64:
        // The smallest int64 has no positive int64 counterpart, so the result moves to a real
        // number, 9223372036854775808.0. In an integer column the same value wraps to itself,
        // since the column keeps its type.
        if (s.as_int() == std::numeric_limits<std::int64_t>::min()) return Scalar::of_float(-static_cast<double>(s.as_int()));
        return Scalar::of_int(-s.as_int());
      case K::float64:
        return Scalar::of_float(-s.as_float());
      case K::boolean:
        // A single flag negates as a number, true to -1, whereas a flag column is inverted below.
        return Scalar::of_int(s.as_bool() ? -1 : 0);
      default:
        throw vx::py::TypeError("bad operand type for unary -: '" + type_name(s) + "'");
    }
  }
  const Column& c = column_of(value);
  const std::size_t n = c.size();
  switch (c.type()) {
    case Type::int64: {
      std::vector<std::int64_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = wrap_sub(0, c.ints()[i]);
      return Column::int64(std::move(out));
    }
    case Type::float64: {
      std::vector<double> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = -c.floats()[i];
      return Column::float64(std::move(out));
    }
    case Type::boolean: {
      std::vector<std::uint8_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = !c.bools()[i];
      return Column::boolean(std::move(out));
    }
    case Type::object: {
      std::vector<Json> out(n);
      for (std::size_t i = 0; i < n; ++i) {
        const Json& v = c.objects()[i];
        // A stamp cell keeps its time in ints(), so NaT is looked up there and the JSON value is
        // asked only for other cells. This test must come first, or a missing stamp would raise
        // the TypeError below.
        if (c.is_stamp(i) ? c.ints()[i] == kNaT : vx::frame::json_is_missing(v)) {
          out[i] = v;  // missing stays missing
        } else if (c.is_stamp(i)) {
          throw vx::py::TypeError("bad operand type for unary -: 'Timestamp'");
        } else if (v.is_number_float()) {
          out[i] = -v.get<double>();
        } else if (int64_json(v)) {
          out[i] = wrap_sub(0, v.get<std::int64_t>());
        } else if (v.is_boolean()) {
          out[i] = v.get<bool>() ? -1 : 0;
        } else {
          throw vx::py::TypeError("bad operand type for unary -: '" + type_name(Scalar::of_json(v)) + "'");
        }
      }
      return Column::object(std::move(out));
    }
    case Type::string:
      // Only a column without texts negates: to missing values.
      for (std::size_t i = 0; i < n; ++i)
        if (!c.is_null(i)) throw vx::py::TypeError("bad operand type for unary -: 'str'");
      return Column::float64(std::vector<double>(n, kNaN));
    case Type::datetime:
      throw vx::py::TypeError("bad operand type for unary -: 'DatetimeArray'");
    case Type::timedelta: {  // spans negate, NaT stays
      std::vector<std::int64_t> out(c.ints());
      // NaT is a marker and not a length, so it is left out of the negation.
      for (std::int64_t& v : out)
        if (v != kNaT) v = wrap_sub(0, v);
      return Column::timedelta(std::move(out));
    }
  }
  return value;
}

// Needs no frame: the row count comes from the operands. A column operand must hold flags, as its
// bools() are read directly, while a single operand is tested for truth and applies to each row.
EvalValue logical_and(const EvalValue& a, const EvalValue& b) {
  if (!is_column(a) && !is_column(b)) return Scalar::of_bool(truthy(single(a)) && truthy(single(b)));
  const std::size_t n = rows_of(a, b);
  std::vector<std::uint8_t> out(n);
  const auto at = [](const EvalValue& v, std::size_t i) {
    return is_column(v) ? column_of(v).bools()[i] != 0 : truthy(single(v));
  };
  for (std::size_t i = 0; i < n; ++i) out[i] = at(a, i) && at(b, i);
  return Column::boolean(std::move(out));
}

}  // namespace vx::transform
