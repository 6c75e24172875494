// Readers of loose values for the metric-spec guard.
#include "charts/spec/vocabulary.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::charts {

namespace {
// field and first_non_empty return references to this object, so it must live at namespace scope
// and never change.
const Json kNull = nullptr;
}  // namespace

bool is_empty(const Json& value) noexcept {
  // These two kinds are kept away from py::truthy and count as not empty.
  if (value.is_binary() || value.is_discarded()) return false;
  return !py::truthy(value);
}

const Json& field(const Json& record, std::string_view key) noexcept {
  if (!record.is_object()) return kNull;
  auto it = record.find(key);
  // The reference points into the record, so it holds only while the record lives and is not
  // changed. Do not keep one taken from a temporary.
  return it == record.end() ? kNull : *it;
}

const Json& first_non_empty(const Json& record, std::initializer_list<std::string_view> keys) noexcept {
  for (std::string_view key : keys) {
    const Json& v = field(record, key);
    // An earlier key holding 0, false or "" is passed over: for "a" then "b", {"a": 0, "b": 5}
    // gives 5.
    if (!is_empty(v)) return v;
  }
  return kNull;
}

std::string _norm_text(const Json& value) {
  // Comes before the conversion, so 0 and false give "" rather than "0" and "False".
  if (is_empty(value)) return {};
  if (value.is_string()) return py::strip(value.get_ref<const std::string&>());
  return py::strip(py::str(value));
}

std::string norm_lower(const Json& value) { return py::lower(_norm_text(value)); }

std::optional<bool> _norm_bool(const Json& value) {
  // Real booleans must be answered first: _norm_text turns false into "", which matches no word
  // below and would come out undecided.
  if (value.is_boolean()) return value.get<bool>();
  const std::string word = norm_lower(value);
  if (word == "1" || word == "true" || word == "yes" || word == "y" || word == "evet") return true;
  if (word == "0" || word == "false" || word == "no" || word == "n" || word == "hayir" || word == "hayır") {
    return false;
  }
  return std::nullopt;
}

std::string _norm_time_grain(const Json& value) {
  std::string word = norm_lower(value);
  // Aliases are replaced before the membership test, so " Weekly " becomes "week" and passes,
  // while "hour" is in neither table and gives "".
  if (auto grain = lookup(aliases, word)) word = std::string(*grain);
  return contains(VALID_TIME_GRAINS, word) ? word : std::string();
}

std::set<std::string> _tokenize_dimension_name(const Json& value) {
  std::string text = norm_lower(value);
  std::set<std::string> tokens;
  std::string token;
  for (char c : text) {
    if (c == '_' || c == '-' || c == '/' || c == ' ') {
      if (!token.empty()) tokens.insert(std::move(token));
      // A moved-from string has an unspecified value, so it is cleared before the next token is
      // built. "Order-Date" gives "order" and "date", and the set merges repeated words.
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  if (!token.empty()) tokens.insert(std::move(token));
  return tokens;
}

std::string _resolve_column(std::string_view name, const std::vector<std::string>& available_cols) {
  if (name.empty() || available_cols.empty()) return std::string(name);
  // The exact pass covers the whole list before case is ignored. With columns "Sales" and "sales",
  // the name "sales" therefore finds the second one, not the first.
  for (const auto& col : available_cols) {
    if (col == name) return col;
  }
  const std::string wanted = py::lower(name);
  for (const auto& col : available_cols) {
    if (py::lower(col) == wanted) return col;
  }
  return std::string(name);
}

bool _has_legacy_metric_spec_fields(const Json& spec) noexcept {
  if (!spec.is_object()) return false;
  for (std::string_view key : legacy_fields) {
    // Tests presence alone, so {"filters": null} already marks the older form.
    if (spec.contains(key)) return true;
  }
  return false;
}

}  // namespace vx::charts
