// Column conversions (see convert.h).
#include "platform/frame/convert.h"

#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"
#include "platform/frame/text_form.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vx::frame {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

enum class Read { integer, real, missing, bad, int_overflow };

// One text as to_numeric reads it.
Read read_number(std::string_view s, std::int64_t& iv, double& dv) {
  if (s.empty()) return Read::missing;
  while (!s.empty() && c_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && c_space(s.back())) s.remove_suffix(1);
  if (s.empty()) return Read::bad;
  std::string_view body = s;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return Read::bad;
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    dv = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return Read::real;
  }
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < body.size() && digit(body[i])) ++i, ++int_digits;
  bool real = false;
  if (i < body.size() && body[i] == '.') {
    real = true;
    ++i;
    while (i < body.size() && digit(body[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return Read::bad;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    real = true;
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return Read::bad;
  }
  if (i != body.size()) return Read::bad;
  if (!real) {
    std::uint64_t u = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), u);
    if (r.ec != std::errc()) return Read::int_overflow;
    const std::uint64_t limit =
        negative ? (1ULL << 63) : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (u > limit) return Read::int_overflow;
    iv = negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
    return Read::integer;
  }
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    if (std::fabs(v) > 1) return Read::bad;  // overflow; an underflow reads as zero
    v = 0;
  } else if (r.ec != std::errc()) {
    return Read::bad;
  }
  dv = negative ? -v : v;
  return Read::real;
}

[[noreturn]] void parse_failure(std::string_view text, std::size_t pos) {
  throw ValueError("Unable to parse string \"" + std::string(text) + "\" at position " + std::to_string(pos));
}

}  // namespace

Column to_numeric(const Column& col, Errors errors) {
  const std::size_t n = col.size();
  switch (col.type()) {
    case Type::int64:
    case Type::float64:
    case Type::boolean:
      return col;
    case Type::datetime:
      return Column::int64(col.ints());
    default:
      break;
  }
  std::vector<double> real(n);
  std::vector<std::int64_t> ints(n);
  bool all_int = true;
  for (std::size_t i = 0; i < n; ++i) {
    Read r = Read::missing;
    std::int64_t iv = 0;
    double dv = 0;
    std::string_view text;
    std::string scratch;
    if (col.type() == Type::string) {
      if (!col.is_null(i)) {
        text = col.str(i);
        r = read_number(text, iv, dv);
      }
    } else {
      const Json& v = col.objects()[i];
      if (json_is_missing(v)) {
        r = Read::missing;
      } else if (v.is_boolean()) {
        iv = v.get<bool>();
        r = Read::integer;
      } else if (v.is_number_integer() && !v.is_number_unsigned()) {
        iv = v.get<std::int64_t>();
        r = Read::integer;
      } else if (v.is_number()) {
        dv = v.get<double>();
        r = Read::real;
      } else if (v.is_string()) {
        text = v.get_ref<const std::string&>();
        r = read_number(text, iv, dv);
      } else {
        if (errors == Errors::raise) throw TypeError("Invalid object type at position " + std::to_string(i));
        if (errors == Errors::ignore) return col;
        r = Read::missing;
      }
    }
    switch (r) {
      case Read::integer:
        ints[i] = iv;
        real[i] = static_cast<double>(iv);
        break;
      case Read::real:
        real[i] = dv;
        all_int = false;
        break;
      case Read::missing:
        real[i] = kNaN;
        all_int = false;
        break;
      case Read::bad:
      case Read::int_overflow:
        if (errors == Errors::raise) {
          if (r == Read::int_overflow)
            throw ValueError("Integer out of range. at position " + std::to_string(i));
          parse_failure(text, i);
        }
        if (errors == Errors::ignore) return col;
        real[i] = kNaN;
        all_int = false;
        break;
    }
  }
  if (all_int) return Column::int64(std::move(ints));
  return Column::float64(std::move(real));
}

namespace {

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
    case Type::string:
      return col.is_null(i) ? col.null_kind(i) == NullKind::nan : !col.str(i).empty();
    case Type::object: {
      const Json& v = col.objects()[i];
      return v.is_number_float() && std::isnan(v.get<double>()) ? true : vx::py::truthy(v);
    }
  }
  return false;
}

}  // namespace

Column astype(const Column& col, Type type) {
  if (col.type() == type) return col;
  const std::size_t n = col.size();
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
            out[i] = col.ints()[i] == kNaT ? kNaN : static_cast<double>(col.ints()[i]);
            break;
          case Type::string:
            out[i] = col.is_null(i) ? kNaN : vx::py::parse_float(col.str(i));
            break;
          case Type::object: {
            const Json& v = col.objects()[i];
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
      auto non_finite = [] { return ValueError("Cannot convert non-finite values (NA or inf) to integer"); };
      for (std::size_t i = 0; i < n; ++i) {
        switch (col.type()) {
          case Type::float64: {
            const double v = col.floats()[i];
            if (!std::isfinite(v)) throw non_finite();
            out[i] = static_cast<std::int64_t>(v);
            break;
          }
          case Type::boolean:
            out[i] = col.bools()[i];
            break;
          case Type::datetime:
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
            if (json_is_missing(v)) throw non_finite();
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

Frame fillna(const Frame& df, const Scalar& value) {
  Frame out = df;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Column& c = df.column_at(i);
    if (c.has_nulls()) out.set_column_at(i, c.fillna(value));
  }
  return out;
}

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
      throw TypeError(std::string("bad operand type for abs(): '") +
                      (col.type() == Type::string ? "str" : std::string(col.dtype())) + "'");
  }
}

Column round(const Column& col, int decimals) {
  switch (col.type()) {
    case Type::int64: {
      if (decimals >= 0) return col;
      std::vector<std::int64_t> out(col.ints());
      for (auto& v : out) v = vx::py::round_int(v, decimals);
      return Column::int64(std::move(out));
    }
    case Type::boolean:
      return col;
    case Type::float64: {
      std::vector<double> out(col.floats());
      const double f = std::pow(10.0, std::abs(decimals));
      for (auto& v : out) {
        if (!std::isfinite(v)) continue;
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
  if (cell.is_missing() || v.is_missing()) return cell.is_missing() && v.is_missing();
  const bool cn = cell.kind() == K::int64 || cell.kind() == K::float64 || cell.kind() == K::boolean;
  const bool vn = v.kind() == K::int64 || v.kind() == K::float64 || v.kind() == K::boolean;
  if (cn && vn) {
    if (cell.kind() == K::int64 && v.kind() == K::int64) return cell.as_int() == v.as_int();
    return cell.to_double() == v.to_double();
  }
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

Column isin(const Column& col, std::span<const Scalar> values) {
  std::vector<std::uint8_t> out(col.size(), 0);
  if (col.type() == Type::string) {
    // The common case: texts against texts, without building a scalar per cell.
    for (std::size_t i = 0; i < col.size(); ++i) {
      for (const Scalar& v : values) {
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
