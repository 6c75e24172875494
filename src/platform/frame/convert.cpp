// Column conversions (see convert.h).
#include "platform/frame/convert.h"

#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"
#include "platform/frame/text_form.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>

namespace vx::frame {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Only a is lowered, and only its ASCII letters, so b must already be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// 1e0 .. 1e308, each the double nearest to the power.
const double* powers_of_ten() {
  // Built once, on the first call; the static array lives until the program ends, so the returned
  // pointer stays valid.
  static const auto table = [] {
    std::array<double, 309> t{};
    for (int k = 0; k <= 308; ++k)
      t[static_cast<std::size_t>(k)] = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    return t;
  }();
  return table.data();
}

// One text read as the frame library's numeric conversion reads it: blanks around, a sign,
// at most 17 significant digits accumulated in a double (further digits only move the
// exponent), then one scaling by a power of ten; exponents beyond 308 and results that
// overflow fail. `maybe_int` is set when there is neither a point nor an exponent.
bool read_decimal(std::string_view s, double& out, bool& maybe_int) {
  constexpr int kMaxDigits = 17;
  const double* e = powers_of_ten();
  maybe_int = true;
  std::size_t p = 0;
  const std::size_t n = s.size();
  while (p < n && c_space(s[p])) ++p;
  bool negative = false;
  if (p < n && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
  double number = 0;
  int exponent = 0, num_digits = 0, num_decimals = 0;
  for (; p < n && digit(s[p]); ++p) {
    // Integer digits past the seventeenth are dropped but still scale the result:
    // "123456789012345678" accumulates 12345678901234567 and leaves exponent 1.
    if (num_digits < kMaxDigits) {
      number = number * 10. + (s[p] - '0');
      ++num_digits;
    } else {
      ++exponent;
    }
  }
  if (p < n && s[p] == '.') {
    maybe_int = false;
    ++p;
    // Decimals are gathered into the same number and taken back through the exponent: "12.50"
    // gives 1250 with exponent -2, so 1250 / 100 = 12.5.
    for (; p < n && num_digits < kMaxDigits && digit(s[p]); ++p) {
      number = number * 10. + (s[p] - '0');
      ++num_digits;
      ++num_decimals;
    }
    if (num_digits >= kMaxDigits)
      while (p < n && digit(s[p])) ++p;
    exponent -= num_decimals;
  }
  // Rejects empty texts, a lone sign and a lone point, while ".5" and "5." pass.
  if (num_digits == 0) return false;
  if (negative) number = -number;
  if (p < n && (s[p] == 'e' || s[p] == 'E')) {
    maybe_int = false;
    // Remembering the letter lets "1e" or "1e+" step back to it; the final check then finds unread
    // text and fails.
    const std::size_t mark = p++;
    bool neg_exp = false;
    if (p < n && (s[p] == '-' || s[p] == '+')) neg_exp = s[p++] == '-';
    int digits = 0, value = 0;
    for (; digits < kMaxDigits && p < n && digit(s[p]); ++p, ++digits) value = value * 10 + (s[p] - '0');
    if (digits == 0) p = mark;  // no exponent after all: the letter stays unread
    exponent += neg_exp ? -value : value;
  }
  // This is the net exponent, after the digit adjustments: "0.1e309" arrives here as 1 with
  // exponent 308 and is accepted.
  if (exponent > 308) return false;
  if (exponent > 0) {
    number *= e[exponent];
  } else if (exponent < -308) {
    // The table ends at 308, so smaller powers take two divisions, which reach down to -616.
    // Exponent -320 divides by 1e12 and then by 1e308; "1e-700" simply reads as zero.
    if (exponent < -616) {
      number = 0.;
    } else {
      number /= e[-308 - exponent];
      number /= e[308];
    }
  } else {
    number /= e[-exponent];
  }
  // Scaling can overflow even with an allowed exponent, as in "99e308".
  if (std::isinf(number)) return false;
  while (p < n && c_space(s[p])) ++p;
  // The whole text must be consumed, so "12abc" fails. out is written only on success.
  if (p != n) return false;
  out = number;
  return true;
}

// A text that read as an integer: its value as a sign and magnitude (Python's int() of the
// same text), or false beyond 64 bits of magnitude.
bool integer_value(std::string_view s, bool& negative, std::uint64_t& magnitude, bool& huge) {
  while (!s.empty() && c_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && c_space(s.back())) s.remove_suffix(1);
  // No character is checked from here on: the text must already have passed read_decimal with
  // maybe_int set, which leaves only digits after the sign.
  negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  magnitude = 0;
  huge = false;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since the unsigned product would wrap silently. After
    // 1844674407370955161 a digit 5 still fits, giving the largest 64-bit value, while a 6 sets
    // huge.
    if (magnitude > (~0ULL - d) / 10) {
      // Overflow is reported through huge, with magnitude left incomplete; the return value is
      // true on both paths.
      huge = true;
      return true;
    }
    magnitude = magnitude * 10 + d;
  }
  return true;
}

// What the values seen so far ask of the result type.
struct Seen {
  // null comes with floats, because a missing value needs a float64 result. sints means a value
  // below zero was seen, uints one above the int64 maximum; ordinary non-negative integers set
  // only ints.
  bool null = false, floats = false, ints = false, sints = false, uints = false, bools = false;
};

}  // namespace

// The result type is known only after the last row, so a single pass writes each value into every
// array that can hold it and collects flags in seen. The flags then pick the one array to return.
Column to_numeric(const Column& col, Errors errors) {
  const std::size_t n = col.size();
  switch (col.type()) {
    case Type::int64:
    case Type::float64:
    case Type::boolean:
      return col;
    case Type::datetime:
    case Type::timedelta:
      // The nanoseconds are passed on as plain integers, so NaT comes out as the integer kNaT and
      // is no longer missing.
      return Column::int64(col.ints());
    default:
      break;
  }
  const bool coerce = errors == Errors::coerce;
  constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::vector<double> floats(n, 0.0);
  std::vector<std::int64_t> ints(n, 0);
  std::vector<std::uint64_t> uints(n, 0);
  std::vector<std::uint8_t> bools(n, 0);
  Seen seen;
  auto saw_null = [&](std::size_t i) {
    seen.null = seen.floats = true;
    floats[i] = kNaN;
  };
  // Under raise the failure is thrown; under coerce the value is missing; under ignore the
  // caller returns the column as it was.
  struct Ignore {};
  // Returns normally only under coerce, with the row marked missing. The error keeps its own type
  // when thrown, so callers choose between ValueError and TypeError.
  auto fail = [&](std::size_t i, auto&& error) {
    if (errors == Errors::raise) throw error;
    if (errors == Errors::ignore) throw Ignore{};
    saw_null(i);
  };
  auto saw_int = [&](std::size_t i, bool negative, std::uint64_t magnitude) {
    seen.ints = true;
    if (negative ? magnitude > kInt64Max + 1 : false) {
      seen.floats = true;  // below the int64 range: a float
      return;
    }
    // A magnitude of zero is left out, so "-0" does not count as a negative value.
    if (negative && magnitude > 0) seen.sints = true;
    if (!negative && magnitude > kInt64Max) seen.uints = true;
    if (!negative) uints[i] = magnitude;
    // Negating in unsigned arithmetic avoids signed overflow for magnitude 2**63, which becomes
    // the int64 minimum.
    if (negative)
      ints[i] = static_cast<std::int64_t>(0 - magnitude);
    else if (magnitude <= kInt64Max)
      ints[i] = static_cast<std::int64_t>(magnitude);
  };
  auto read_text = [&](std::size_t i, std::string_view text) {
    // An empty text is missing in all three error modes; raise does not reject it.
    if (text.empty()) return saw_null(i);
    double v = 0;
    bool maybe_int = false;
    if (!read_decimal(text, v, maybe_int)) {
      // Infinities are read only as exactly these texts (no blanks around them).
      if (iequals(text, "inf") || iequals(text, "+inf") || iequals(text, "infinity") ||
          iequals(text, "+infinity")) {
        v = std::numeric_limits<double>::infinity();
      } else if (iequals(text, "-inf") || iequals(text, "-infinity")) {
        v = -std::numeric_limits<double>::infinity();
      } else {
        return fail(i, ValueError("Unable to parse string \"" + std::string(text) + "\" at position " +
                                  std::to_string(i)));
      }
      // read_decimal leaves maybe_int true for texts like "inf", which have neither point nor
      // exponent. Without this reset the letters would reach integer_value.
      maybe_int = false;
    }
    floats[i] = v;  // "-0" keeps its sign in a float result
    if (!maybe_int) {
      seen.floats = true;
      return;
    }
    bool negative = false, huge = false;
    std::uint64_t magnitude = 0;
    // The text is read a second time as an integer because the double is exact only up to 2**53:
    // "9007199254740993" has the double 9007199254740992.
    integer_value(text, negative, magnitude, huge);
    if (huge || (negative && magnitude > kInt64Max + 1)) {
      // Beyond int64 / uint64: a float under coerce, an error otherwise.
      if (!coerce) {
        if (errors == Errors::ignore) throw Ignore{};
        throw ValueError("Integer out of range. at position " + std::to_string(i));
      }
      seen.ints = seen.floats = true;
      return;
    }
    saw_int(i, negative, magnitude);
    // No int64 column can hold a value above its maximum, and no unsigned one a negative value, so
    // the two together ask for floats.
    seen.floats |= seen.uints && seen.sints;
  };
  try {
    for (std::size_t i = 0; i < n; ++i) {
      if (col.type() == Type::string) {
        if (col.is_null(i)) {
          saw_null(i);
        } else {
          read_text(i, col.str(i));
        }
        continue;
      }
      const Json& v = col.objects()[i];
      // The timestamp test has to come before the text branch: the Json cell of a timestamp holds
      // its text form and would otherwise be parsed as a string.
      if (col.is_stamp(i) || v.is_object() || v.is_array()) {
        // Containers: empty ones are missing; timestamps and other containers are unreadable.
        if (!col.is_stamp(i) && v.empty()) {
          saw_null(i);
        } else {
          fail(i, TypeError("Invalid object type at position " + std::to_string(i)));
        }
      } else if (json_is_missing(v)) {
        saw_null(i);  // None and NaN alike
      } else if (v.is_number_float()) {
        floats[i] = v.get<double>();
        seen.floats = true;
      } else if (v.is_boolean()) {
        // A boolean is written as 0 or 1 into all four arrays, so it is right whichever type wins:
        // [true, 2] gives int64 [1, 2], and [true, 2.5] gives float64 [1.0, 2.5].
        floats[i] = v.get<bool>();
        ints[i] = v.get<bool>();
        uints[i] = v.get<bool>();
        bools[i] = v.get<bool>();
        seen.bools = true;
      } else if (v.is_number_unsigned()) {
        // Unsigned cells are handled before the integer branch because they also answer true to
        // is_number_integer(), where values above the int64 maximum would not fit.
        const std::uint64_t u = v.get<std::uint64_t>();
        floats[i] = static_cast<double>(u);
        saw_int(i, false, u);
        seen.floats |= seen.uints && seen.sints;
      } else if (v.is_number_integer()) {
        const std::int64_t x = v.get<std::int64_t>();
        floats[i] = static_cast<double>(x);
        // The subtraction is done unsigned so that the int64 minimum yields magnitude 2**63
        // without overflow.
        saw_int(i, x < 0, x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x));
        seen.floats |= seen.uints && seen.sints;
      } else {
        // Only texts are left at this point; every other Json kind was taken by a branch above.
        read_text(i, v.get_ref<const std::string&>());
      }
    }
  } catch (const Ignore&) {
    // Ignore can be thrown from inside the nested lambdas at any row; the partly filled arrays are
    // dropped and the input comes back whole.
    return col;
  }
  // Unsigned values beside negative or None ones cannot be typed without coercing: the frame
  // library then returns the values as they were.
  if (seen.uints && (seen.null || seen.sints) && !coerce) return col;
  // The order of these tests matters: floats outranks integers, and integers outrank booleans, so
  // a mixed column gets the widest type it asked for.
  if (seen.floats) return Column::float64(std::move(floats));
  if (seen.uints) {
    // No unsigned column type: values beyond int64 are kept as the nearest doubles.
    std::vector<double> out(n);
    // Converts the exact integers and not the floats array, whose values read from text stop at 17
    // digits.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(uints[i]);
    return Column::float64(std::move(out));
  }
  if (seen.ints) return Column::int64(std::move(ints));
  if (seen.bools) return Column::boolean(std::move(bools));
  // Each row sets at least one flag, so this is reached only by a column without rows.
  return Column::int64(std::move(ints));
}

namespace {

// Follows Python's bool() cell by cell, which makes the missing values differ: NaN and NaT are
// true, None is false.
bool cell_truth(const Column& col, std::size_t i) {
  switch (col.type()) {
    case Type::int64:
      return col.ints()[i] != 0;
    case Type::float64:
      return col.floats()[i] != 0;  // NaN is true
    case Type::boolean:
      return col.bools()[i] != 0;
    case Type::datetime:
      return true;
    case Type::timedelta:  // a zero span is false, NaT true
      return col.ints()[i] != 0;
    case Type::string:
      return col.is_null(i) ? col.null_kind(i) == NullKind::nan : !col.str(i).empty();
    case Type::object: {
      const Json& v = col.objects()[i];
      // The NaN number is answered here and never reaches truthy().
      return v.is_number_float() && std::isnan(v.get<double>()) ? true : vx::py::truthy(v);
    }
  }
  return false;
}

}  // namespace

Column astype(const Column& col, Type type) {
  // Has to precede the time span check, so that a timedelta column asked for its own type is
  // returned and not refused.
  if (col.type() == type) return col;
  const std::size_t n = col.size();
  // Time spans turn into their texts or objects only, as in the frame library.
  if ((col.type() == Type::timedelta && type != Type::string && type != Type::object) || type == Type::timedelta)
    throw TypeError("Cannot cast " + std::string(col.dtype()) + " to dtype " + std::string(dtype_name(type)));
  switch (type) {
    case Type::string:
      return astype_str(col);
    case Type::object:
      return col.to_object();
    case Type::boolean: {
      std::vector<std::uint8_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = cell_truth(col, i);
      return Column::boolean(std::move(out));
    }
    case Type::datetime:
      return to_datetime(col);
    case Type::timedelta:
      break;  // refused above
    case Type::float64: {
      std::vector<double> out(n);
      for (std::size_t i = 0; i < n; ++i) {
        switch (col.type()) {
          case Type::int64:
            out[i] = static_cast<double>(col.ints()[i]);
            break;
          case Type::boolean:
            out[i] = col.bools()[i];
            break;
          case Type::datetime:
            // Nanosecond counts above 2**53 are rounded to the nearest double.
            out[i] = col.ints()[i] == kNaT ? kNaN : static_cast<double>(col.ints()[i]);
            break;
          case Type::string:
            out[i] = col.is_null(i) ? kNaN : vx::py::parse_float(col.str(i));
            break;
          case Type::object: {
            const Json& v = col.objects()[i];
            // A timestamp's Json cell is text, so it must be refused before the text branch tries
            // to parse it. A NaT cell holds a NaN number and goes on to become NaN.
            if (col.is_stamp(i) && col.stamp(i) != kNaT)
              throw TypeError("float() argument must be a string or a real number, not 'Timestamp'");
            if (json_is_missing(v))
              out[i] = kNaN;
            else if (v.is_boolean())
              out[i] = v.get<bool>();
            else if (v.is_number())
              out[i] = v.get<double>();
            else if (v.is_string())
              out[i] = vx::py::parse_float(v.get_ref<const std::string&>());
            else
              throw TypeError(std::string("float() argument must be a string or a real number, not '") +
                              (v.is_array() ? "list" : "dict") + "'");
            break;
          }
          default:
            break;
        }
      }
      return Column::float64(std::move(out));
    }
    case Type::int64: {
      std::vector<std::int64_t> out(n);
      // Builds the error without throwing it, so that each throw stays visible where it happens.
      auto non_finite = [] { return ValueError("Cannot convert non-finite values (NA or inf) to integer"); };
      for (std::size_t i = 0; i < n; ++i) {
        switch (col.type()) {
          case Type::float64: {
            const double v = col.floats()[i];
            if (!std::isfinite(v)) throw non_finite();
            // The cast cuts toward zero, so -2.7 becomes -2.
            out[i] = static_cast<std::int64_t>(v);
            break;
          }
          case Type::boolean:
            out[i] = col.bools()[i];
            break;
          case Type::datetime:
            // Unlike to_numeric, which hands NaT on as an integer, this conversion refuses it.
            if (col.ints()[i] == kNaT) throw non_finite();
            out[i] = col.ints()[i];
            break;
          case Type::string:
            if (col.is_null(i))
              throw TypeError(
                  "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
            out[i] = vx::py::parse_int(col.str(i));
            break;
          case Type::object: {
            const Json& v = col.objects()[i];
            // Only real timestamps are refused here; a NaT cell reads as missing and gets the
            // non-finite error below.
            if (col.is_stamp(i) && col.stamp(i) != kNaT)
              throw TypeError(
                  "int() argument must be a string, a bytes-like object or a real number, not 'Timestamp'");
            if (json_is_missing(v)) throw non_finite();
            // Doubles are kept apart from integers so that whole numbers are read directly,
            // without a detour through a double that could round them.
            if (v.is_boolean())
              out[i] = v.get<bool>();
            else if (v.is_number_integer())
              out[i] = v.get<std::int64_t>();
            else if (v.is_number())
              out[i] = vx::py::trunc_to_int(v.get<double>());
            else if (v.is_string())
              out[i] = vx::py::parse_int(v.get_ref<const std::string&>());
            else
              throw TypeError("int() argument must be a string, a bytes-like object or a real number");
            break;
          }
          default:
            break;
        }
      }
      return Column::int64(std::move(out));
    }
  }
  return col;
}

// Columns without missing values are left as copied. Values are read from df and written to out,
// at the same position.
Frame fillna(const Frame& df, const Scalar& value) {
  Frame out = df;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Column& c = df.column_at(i);
    if (c.has_nulls()) out.set_column_at(i, c.fillna(value));
  }
  return out;
}

// The first pair that names a column decides its value, since the search stops there; names that
// match no column have no effect.
Frame fillna(const Frame& df, const std::vector<std::pair<std::string, Scalar>>& values) {
  Frame out = df;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    for (const auto& [name, v] : values) {
      if (df.columns()[i] != name) continue;
      const Column& c = df.column_at(i);
      if (c.has_nulls()) out.set_column_at(i, c.fillna(v));
      break;
    }
  }
  return out;
}

Column abs(const Column& col) {
  switch (col.type()) {
    case Type::int64: {
      std::vector<std::int64_t> out(col.ints());
      // Negates in unsigned arithmetic because the int64 minimum has no positive counterpart; that
      // one value comes back unchanged.
      for (auto& v : out) v = v < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v;
      return Column::int64(std::move(out));
    }
    case Type::float64: {
      std::vector<double> out(col.floats());
      for (auto& v : out) v = std::fabs(v);
      return Column::float64(std::move(out));
    }
    case Type::boolean:
      return col;
    default:
      // Texts, objects, datetimes and time spans all end here; texts are reported under Python's
      // name "str".
      throw TypeError(std::string("bad operand type for abs(): '") +
                      (col.type() == Type::string ? "str" : std::string(col.dtype())) + "'");
  }
}

namespace {

// numpy's power of ten for round: exact up to 1e8, then multiplied up by tens.
double power_of_ten(int n) {
  // The table is indexed directly, so n must not be negative; round() passes the magnitude of
  // decimals.
  static const double p10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  if (n < 9) return p10[n];
  // For n = 11 the loop multiplies twice, 1e9 to 1e11. For large n the repeated rounding may miss
  // the nearest double that powers_of_ten() holds.
  double r = 1e9;
  while (n-- > 9) r *= 10.;
  return r;
}

}  // namespace

Column round(const Column& col, int decimals) {
  switch (col.type()) {
    case Type::int64: {
      // Integers have no decimals to round, so only a negative count, which rounds to tens,
      // hundreds and so on, changes them.
      if (decimals >= 0) return col;
      // numpy rounds integers through doubles (divide, round half-even, multiply), so values
      // beyond 2**53 come back as the nearest doubles' integers; out of range gives INT64_MIN.
      std::vector<std::int64_t> out(col.ints());
      const double f = power_of_ten(-decimals);
      for (auto& v : out) {
        // Halves go to the even neighbour in the default rounding mode: with decimals -1, 25
        // becomes 2.5, then 2, then 20, while 35 becomes 40.
        const double r = std::nearbyint(static_cast<double>(v) / f) * f;
        // The upper bound is strict because 2**63 is itself a double but does not fit in int64,
        // and casting it would be undefined.
        v = (r >= -9223372036854775808.0 && r < 9223372036854775808.0) ? static_cast<std::int64_t>(r)
                                                                          : std::numeric_limits<std::int64_t>::min();
      }
      return Column::int64(std::move(out));
    }
    case Type::boolean:
      return col;
    case Type::float64: {
      std::vector<double> out(col.floats());
      const double f = power_of_ten(std::abs(decimals));
      for (auto& v : out) {
        // NaN and infinities stay as they are.
        if (!std::isfinite(v)) continue;
        // f is a positive power in both directions, so the sign of decimals decides whether to
        // multiply or divide first. With decimals 2, 0.125 becomes 12.5, then 12, then 0.12.
        v = decimals >= 0 ? std::nearbyint(v * f) / f : std::nearbyint(v / f) * f;
      }
      return Column::float64(std::move(out));
    }
    default:
      throw TypeError(std::string("cannot round a column of type ") +
                      (col.type() == Type::string ? "str" : std::string(col.dtype())));
  }
}

Column isna(const Column& col) { return Column::boolean(col.null_mask()); }

Column notna(const Column& col) {
  std::vector<std::uint8_t> m = col.null_mask();
  for (auto& v : m) v = !v;
  return Column::boolean(std::move(m));
}

namespace {

bool scalar_matches(const Scalar& cell, const Scalar& v) {
  using K = Scalar::Kind;
  // Any missing value matches any other, so None, NaN and NaT are equal here whatever their kinds.
  if (cell.is_missing() || v.is_missing()) return cell.is_missing() && v.is_missing();
  const bool cn = cell.kind() == K::int64 || cell.kind() == K::float64 || cell.kind() == K::boolean;
  const bool vn = v.kind() == K::int64 || v.kind() == K::float64 || v.kind() == K::boolean;
  // Numbers and booleans compare by value across kinds, so true, 1 and 1.0 all match. Two integers
  // are compared as integers, because doubles would merge neighbours above 2**53.
  if (cn && vn) {
    if (cell.kind() == K::int64 && v.kind() == K::int64) return cell.as_int() == v.as_int();
    return cell.to_double() == v.to_double();
  }
  // From here on the kinds must agree: the text "1" never matches the number 1.
  if (cell.kind() != v.kind()) return false;
  switch (cell.kind()) {
    case K::string:
      return cell.as_string() == v.as_string();
    case K::datetime:
      return cell.as_datetime() == v.as_datetime();
    case K::object:
      return cell.as_object() == v.as_object();
    default:
      return false;
  }
}

}  // namespace

// Each cell scans values until the first match, so the cost grows with rows times values. With no
// values every row stays 0.
Column isin(const Column& col, std::span<const Scalar> values) {
  std::vector<std::uint8_t> out(col.size(), 0);
  if (col.type() == Type::string) {
    // The common case: texts against texts, without building a scalar per cell.
    for (std::size_t i = 0; i < col.size(); ++i) {
      for (const Scalar& v : values) {
        // A missing text matches any missing value in the list, the same rule scalar_matches
        // applies to the other types.
        if (col.is_null(i) ? v.is_missing()
                           : (v.kind() == Scalar::Kind::string && v.as_string() == col.str(i))) {
          out[i] = 1;
          break;
        }
      }
    }
    return Column::boolean(std::move(out));
  }
  for (std::size_t i = 0; i < col.size(); ++i) {
    const Scalar cell = col.at(i);
    for (const Scalar& v : values) {
      if (scalar_matches(cell, v)) {
        out[i] = 1;
        break;
      }
    }
  }
  return Column::boolean(std::move(out));
}

}  // namespace vx::frame
