// The filter step on typed values: comparisons with a number or a quoted text, text matches,
// missing-value tests and membership. The condition is never built as text.
#include "data/steps/filter.h"

#include "data/steps/engine.h"
#include "data/transform/dsl_value.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"
#include "platform/frame/str_ops.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/type_name.h"
#include "platform/py/unicode.h"

#include <cmath>
#include <map>
#include <unordered_set>

namespace vx::steps {
namespace {

using frame::Column;
using frame::Frame;
using frame::Type;
using Json = vx::json::Json;

// Keeps the rows of a frame that meet one condition. filter_step resolves the column label and the
// operator, then obtains a mask with one byte per row and hands it to df.filter. compare builds
// the mask for the six comparison signs from a typed literal made by escape_val, and membership
// builds it for lists; text matches and null tests take theirs from the frame library. The
// column's type decides how the literal is read. An operator that is absent or unknown leaves the
// frame unfiltered.
enum class Cmp { eq, ne, gt, lt, ge, le };

// Keys match by exact letter case. The signs themselves are not keys, so canonical_operator hands
// "=" or ">=" back as it came.
const std::map<std::string, std::string, std::less<>>& aliases() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"equals", "="},       {"eq", "="},           {"ne", "!="},           {"not_equals", "!="},
      {"gt", ">"},           {"lt", "<"},           {"gte", ">="},          {"ge", ">="},
      {"gteq", ">="},        {"lte", "<="},         {"le", "<="},           {"lteq", "<="},
      {"contains", "contains"}, {"starts_with", "starts_with"}, {"startswith", "starts_with"},
      {"ends_with", "ends_with"}, {"endswith", "ends_with"}, {"is_null", "is_null"}, {"isnull", "is_null"},
      {"is_not_null", "is_not_null"}, {"isnotnull", "is_not_null"}, {"in", "in"}, {"not_in", "not_in"},
      {"notin", "not_in"}};
  return table;
}

// Only the wording of a failure uses these. Equality is spelled "==" here, while the operator that
// filter_step looks up is "=".
const char* sign(Cmp c) {
  switch (c) {
    case Cmp::eq: return "==";
    case Cmp::ne: return "!=";
    case Cmp::gt: return ">";
    case Cmp::lt: return "<";
    case Cmp::ge: return ">=";
    case Cmp::le: return "<=";
  }
  return "";
}

// Both operands must already have the same type, so callers convert first; this keeps integer,
// real and text comparisons apart.
template <typename T>
bool holds(Cmp c, const T& a, const T& b) {
  switch (c) {
    case Cmp::eq: return a == b;
    case Cmp::ne: return a != b;
    case Cmp::gt: return a > b;
    case Cmp::lt: return a < b;
    case Cmp::ge: return a >= b;
    case Cmp::le: return a <= b;
  }
  return false;
}

// Values of different kinds: never equal, always unequal, not ordered.
std::uint8_t mismatch(Cmp c, std::string_view left, std::string_view right) {
  if (c == Cmp::eq) return 0;
  if (c == Cmp::ne) return 1;
  throw py::TypeError("'" + std::string(sign(c)) + "' not supported between instances of '" + std::string(left) + "' and '" +
                      std::string(right) + "'");
}

bool is_number(const Literal& l) { return !std::holds_alternative<std::string>(l); }
// The literal must be a number: std::get throws on a text, so callers test is_number first.
double number(const Literal& l) {
  return std::holds_alternative<std::int64_t>(l) ? static_cast<double>(std::get<std::int64_t>(l)) : std::get<double>(l);
}
const char* literal_type(const Literal& l) {
  return std::holds_alternative<std::int64_t>(l) ? "int" : std::holds_alternative<double>(l) ? "float" : "str";
}

// A NaN cell counts as missing: it passes `!=` and fails the other five signs.
std::uint8_t compare_number(Cmp c, double cell, const Literal& lit) {
  if (std::isnan(cell)) return c == Cmp::ne;
  return holds(c, cell, number(lit));
}

// Number, time and span columns reject an ordering they cannot make before looking at a row, so
// even an empty column throws. Text and object columns throw only when a present cell of the wrong
// kind is reached.
std::vector<std::uint8_t> compare(const Column& col, Cmp c, const Literal& lit) {
  const std::size_t n = col.size();
  std::vector<std::uint8_t> mask(n, 0);
  switch (col.type()) {
    case Type::int64: {
      const auto& v = col.ints();
      if (!is_number(lit)) {
        if (c != Cmp::eq && c != Cmp::ne) throw py::TypeError("Invalid comparison between dtype=int64 and str");
        std::fill(mask.begin(), mask.end(), c == Cmp::ne);
      } else if (std::holds_alternative<std::int64_t>(lit)) {
        // Two integers are compared as integers. As doubles, 9007199254740993 and 9007199254740992
        // would become the same value and `=` would match both.
        const std::int64_t x = std::get<std::int64_t>(lit);
        for (std::size_t i = 0; i < n; ++i) mask[i] = holds(c, v[i], x);
      } else {
        // A real literal lifts the cell to double instead of being cut to an integer, so the cell
        // 2 fails `> 2.5` and 3 passes.
        const double x = std::get<double>(lit);
        for (std::size_t i = 0; i < n; ++i) mask[i] = holds(c, static_cast<double>(v[i]), x);
      }
      return mask;
    }
    case Type::float64:
    case Type::boolean: {
      if (!is_number(lit)) {
        if (c != Cmp::eq && c != Cmp::ne)
          throw py::TypeError("Invalid comparison between dtype=" + std::string(col.dtype()) + " and str");
        std::fill(mask.begin(), mask.end(), c == Cmp::ne);
        return mask;
      }
      // A boolean cell counts as 0 or 1, which fits escape_val turning true into the integer 1.
      for (std::size_t i = 0; i < n; ++i)
        mask[i] = compare_number(c, col.type() == Type::float64 ? col.floats()[i] : col.bools()[i], lit);
      return mask;
    }
    case Type::string: {
      if (is_number(lit)) {
        // With a number literal, `=` matches no text cell and `!=` matches each of them. An
        // ordering throws at the first cell that is not null, so a column of nulls alone passes
        // through with no row kept.
        for (std::size_t i = 0; i < n; ++i) mask[i] = col.is_null(i) ? c == Cmp::ne : mismatch(c, "str", literal_type(lit));
        return mask;
      }
      const std::string_view x = std::get<std::string>(lit);
      // Text is ordered by its bytes, not by a language's alphabet: "Zeta" < "alfa" holds because
      // capital letters come first.
      for (std::size_t i = 0; i < n; ++i) mask[i] = col.is_null(i) ? c == Cmp::ne : holds(c, col.str(i), x);
      return mask;
    }
    case Type::datetime: {
      // Only a text literal is parsed as a moment. A number, or a text that does not parse, leaves
      // `at` empty: then `=` keeps nothing, `!=` keeps every row, and an ordering throws.
      std::optional<std::int64_t> at;
      if (!is_number(lit))
        if (auto p = frame::parse_datetime(std::get<std::string>(lit))) at = p->ns;
      if (!at) {
        if (c != Cmp::eq && c != Cmp::ne)
          throw py::TypeError("Invalid comparison between dtype=datetime64[ns] and " + std::string(literal_type(lit)));
        for (std::size_t i = 0; i < n; ++i) mask[i] = c == Cmp::ne;
        return mask;
      }
      const auto& v = col.ints();
      // NaT is a marker value stored among the ordinary integers, so it must be caught before
      // holds would order it like a real moment.
      for (std::size_t i = 0; i < n; ++i) mask[i] = v[i] == frame::kNaT ? c == Cmp::ne : holds(c, v[i], *at);
      return mask;
    }
    case Type::timedelta:
      // A time span equals no number or text; ordering against one fails.
      if (c != Cmp::eq && c != Cmp::ne)
        throw py::TypeError("Invalid comparison between dtype=timedelta64[ns] and " + std::string(literal_type(lit)));
      std::fill(mask.begin(), mask.end(), c == Cmp::ne);
      return mask;
    case Type::object: {
      const auto& v = col.objects();
      // Cells of an object column can differ in kind, so each is judged by its own type and one
      // unsuitable cell is enough to make an ordering throw.
      for (std::size_t i = 0; i < n; ++i) {
        const Json& cell = v[i];
        if (frame::json_is_missing(cell)) {
          mask[i] = c == Cmp::ne;
        } else if (cell.is_number() || cell.is_boolean()) {
          mask[i] = is_number(lit) ? holds(c, cell.is_boolean() ? double(cell.get<bool>()) : cell.get<double>(), number(lit))
                                   : mismatch(c, py::type_name(cell), "str");
        } else if (cell.is_string()) {
          mask[i] = is_number(lit) ? mismatch(c, "str", literal_type(lit))
                                   : holds(c, std::string_view(cell.get_ref<const std::string&>()), std::string_view(std::get<std::string>(lit)));
        } else {
          mask[i] = mismatch(c, py::type_name(cell), literal_type(lit));
        }
      }
      return mask;
    }
  }
  return mask;
}

// Items are texts, so only text cells can match; for columns other than string and object the mask
// stays zero. Null cells are zero too, which means that `not_in`, the inverted mask, keeps them.
std::vector<std::uint8_t> membership(const Column& col, const std::vector<std::string>& items) {
  // The set holds views into `items`, which must outlive it; the caller's vector does so for the
  // whole call.
  const std::unordered_set<std::string_view> set(items.begin(), items.end());
  std::vector<std::uint8_t> mask(col.size(), 0);
  if (col.type() == Type::string) {
    for (std::size_t i = 0; i < col.size(); ++i) mask[i] = !col.is_null(i) && set.count(col.str(i));
  } else if (col.type() == Type::object) {
    for (std::size_t i = 0; i < col.size(); ++i) {
      const Json& cell = col.objects()[i];
      mask[i] = cell.is_string() && set.count(cell.get_ref<const std::string&>());
    }
  }
  return mask;
}

// A null pointer means that the key is absent, as distinct from a key that holds null. The pointer
// leads into `params` and is usable only while that value stays unchanged.
const Json* param(const Json& params, std::string_view key) {
  if (!params.is_object()) throw py::Error("'" + std::string(py::type_name(params)) + "' object has no attribute 'get'");
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> canonical_operator(const Json& op) {
  if (op.is_array() || op.is_object()) throw py::TypeError("unhashable type: '" + std::string(py::type_name(op)) + "'");
  if (!op.is_string()) return std::nullopt;
  const std::string& s = op.get_ref<const std::string&>();
  auto it = aliases().find(s);
  return it == aliases().end() ? s : it->second;
}

// Texts made of ASCII digits with at most one dot become numbers: "007" gives 7 and "12.50" gives
// 12.5. "-5", "1e3", "1.2.3" and "." stay texts.
Literal escape_val(const Json& v) {
  if (v.is_boolean()) return static_cast<std::int64_t>(v.get<bool>());
  if (v.is_number_integer()) {
    // An unsigned value above the int64 range goes to double, since a cast to int64 could not hold
    // it.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<double>(v.get<std::uint64_t>());
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::string rest = s;
    const auto dot = rest.find('.');
    // Only the first dot is removed, so a second one fails the digit test below.
    if (dot != std::string::npos) rest.erase(dot, 1);
    const bool ascii_digits =
        !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ascii_digits) {
      if (dot != std::string::npos) return std::strtod(s.c_str(), nullptr);
      // strtoll reports overflow through errno but never clears it, so an older ERANGE would be
      // taken for this call's. A run of twenty nines overflows and becomes the double 1e20.
      errno = 0;
      const long long n = std::strtoll(s.c_str(), nullptr, 10);
      if (errno == ERANGE) return std::strtod(s.c_str(), nullptr);
      return static_cast<std::int64_t>(n);
    }
    return s;
  }
  return py::str(v);
}

Frame filter_step(const Frame& df, const Json& params) {
  const Json* col_param = param(params, "col");
  const std::string col = get_real_column_name(df, col_param ? *col_param : Json(nullptr));
  const Json* op_param = param(params, "op");
  const Json* val_param = param(params, "val");
  // An absent `val` and a null one are treated alike from here on.
  const Json val = val_param ? *val_param : Json(nullptr);
  const std::optional<std::string> op = canonical_operator(op_param ? *op_param : Json(nullptr));
  // Returning before df.column is called means that a step without a text operator never looks its
  // column up.
  if (!op) return df;
  static const std::map<std::string, Cmp, std::less<>> comparisons{{"=", Cmp::eq}, {"!=", Cmp::ne}, {">", Cmp::gt},
                                                                   {"<", Cmp::lt}, {">=", Cmp::ge}, {"<=", Cmp::le}};
  if (auto it = comparisons.find(*op); it != comparisons.end()) return df.filter(compare(df.column(col), it->second, escape_val(val)));
  if (*op == "contains" || *op == "starts_with" || *op == "ends_with") {
    const Column text = transform::_series_string(df.column(col));
    const std::string pattern = py::str(val);
    if (*op == "contains") return df.filter(frame::str_contains(text, pattern, true, true));
    if (*op == "starts_with") return df.filter(frame::str_startswith(text, pattern));
    return df.filter(frame::str_endswith(text, pattern));
  }
  if (*op == "is_null") return df.filter(df.column(col).null_mask());
  if (*op == "is_not_null") {
    std::vector<std::uint8_t> mask = df.column(col).null_mask();
    // The mask holds bytes, and `!` turns each into exactly 0 or 1.
    for (auto& m : mask) m = !m;
    return df.filter(mask);
  }
  if (*op == "in" || *op == "not_in") {
    std::vector<std::string> items;
    // The value is split at commas and trimmed: "a, ,b" gives the items "a" and "b".
    for (const std::string& piece : py::split(py::str(val), ",")) {
      std::string item = py::strip(piece);
      if (!item.empty()) items.push_back(std::move(item));
    }
    // A list without items sets no condition, so both `in` and `not_in` keep the whole frame.
    if (items.empty()) return df;
    std::vector<std::uint8_t> mask = membership(df.column(col), items);
    if (*op == "not_in")
      for (auto& m : mask) m = !m;
    return df.filter(mask);
  }
  return df;
}

}  // namespace vx::steps
