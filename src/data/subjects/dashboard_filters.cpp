// Dashboard filter decoding, normalisation and the per-entry store condition.
#include "data/subjects/dashboard_filters.h"

#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/percent.h"

#include <cmath>
#include <cstdlib>

namespace vx::subjects {
namespace {

// Turns dashboard filters from percent-encoded text into SQL conditions, in three separate steps.
// First the raw text is decoded; once it is parsed, the values inside the JSON are decoded and
// made text; last, one column's value becomes one condition. Equality tests ignore case and outer
// blanks, while ordering tests compare numbers. A missing result from the last step means the
// filter sets no condition.
std::string plain_decoded(const Json& value) { return text::percent_decode(py::str(value)); }

// Doubling the quote character keeps it inside the quoted SQL text: O'Brien becomes O''Brien. The
// caller adds the outer quotes.
std::string doubled(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}

// Must fold the column just as literal() folds the value, by trimming and lower-casing, or equal
// texts would stop matching. The cast lets number and date columns be compared as text.
std::string column_expression(std::string_view column_name) {
  return "LOWER(TRIM(CAST(\"" + doubled(column_name, '"') + "\" AS VARCHAR)))";
}

std::string literal(const Json& value) { return "'" + doubled(py::lower(py::strip(py::str(value))), '\'') + "'"; }

// A decimal number: optional sign, digits with an optional point, optional exponent. Nothing
// else (no "inf", "nan", underscores or commas).
std::optional<double> decimal_number(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < n && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // At least one digit is needed before or after the point: "5." and ".5" pass, "." and "-" do
  // not.
  if (mantissa == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  // Leftover text refuses the whole value, so "1,5" is not read as 1.
  if (i != n) return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  // A well-formed number can still overflow: "1e999" becomes infinity and is refused.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string decode_filters_str(const std::optional<std::string_view>& raw) {
  if (!raw) return "{}";
  std::string decoded(*raw);
  // Handles text encoded up to twice: "%257B" becomes "%7B", then "{". It stops early once a pass
  // changes nothing.
  for (int pass = 0; pass < 2; ++pass) {
    std::string next = text::percent_decode(decoded, true);
    if (next == decoded) break;
    decoded = std::move(next);
  }
  return decoded;
}

// Arrays and nested values are handled by recursion, and a scalar ends as decoded text, so 5
// becomes "5". An object keeps just its operator, value and values members; others are dropped.
Json _normalize_value(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(_normalize_value(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    if (auto op = value.find("operator"); op != value.end()) {
      out["operator"] = text::percent_decode(py::strip(py::str(*op)));  // trimmed first: encoded blanks stay
    }
    if (auto v = value.find("value"); v != value.end()) {
      out["value"] = v->is_array() || v->is_object() ? _normalize_value(*v) : Json(plain_decoded(*v));
    }
    if (auto vs = value.find("values"); vs != value.end() && vs->is_array()) {
      Json texts = Json::array();
      for (const Json& item : *vs) texts.push_back(plain_decoded(item));
      out["values"] = std::move(texts);
    }
    return out;
  }
  return plain_decoded(value);
}

Json normalize_filters(const Json& filters) {
  if (!filters.is_object()) return filters;
  Json out = Json::object();
  for (auto it = filters.begin(); it != filters.end(); ++it) out[it.key()] = _normalize_value(it.value());
  return out;
}

std::optional<std::string> build_string_filter_clause(std::string_view column_name, const Json& value) {
  const std::string column = column_expression(column_name);
  if (value.is_object()) {
    std::string op = "=";
    if (auto it = value.find("operator"); it != value.end() && py::truthy(*it)) op = py::str(*it);
    op = py::strip(op);
    auto raw = value.find("value");
    // A null or blank value means the filter is not set, whatever its operator.
    if (raw == value.end() || raw->is_null() || py::strip(py::str(*raw)).empty()) return std::nullopt;
    if (op == "!=") return column + " != " + literal(*raw);
    // The operator text enters the SQL only after matching one of these four.
    if (op == ">" || op == "<" || op == ">=" || op == "<=") {
      const std::optional<double> number = decimal_number(py::strip(py::str(*raw)));
      if (!number) return std::nullopt;
      // A cell that is no number casts to NULL, so its row fails the comparison instead of
      // stopping the query.
      return "TRY_CAST(\"" + doubled(column_name, '"') + "\" AS DOUBLE) " + op + " " + py::float_str(*number);
    }
    // Any other operator, such as "like", is treated as equality.
    return column + " = " + literal(*raw);
  }
  if (value.is_array()) {
    if (value.empty()) return std::nullopt;
    std::string list;
    for (const Json& item : value) {
      if (!list.empty()) list += ", ";
      list += literal(item);
    }
    // For example, ["A", " b"] gives IN ('a', 'b').
    return column + " IN (" + list + ")";
  }
  return column + " = " + literal(value);
}

}  // namespace vx::subjects
