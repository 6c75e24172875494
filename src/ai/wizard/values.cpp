// The wizard's value rules.
#include "ai/wizard/values.h"

#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vx::ai::wizard {

// A falsy type such as null or 0 becomes empty text before any conversion and so ends at the last
// return. Other values are compared by their lower-cased text, so "Report" and "report" pick the
// same preset.
std::string default_css_preset_for_type(const Json& dtype) {
  const std::string text = py::truthy(dtype) ? py::lower(py::str(dtype)) : std::string();
  if (text == "report") return "tableau";
  if (text == "monitor") return "aurora";
  return "powerbi";  // "optimal", "custom" and every other type
}

bool is_allowed_css_preset(const Json& preset) {
  static const std::array<std::string_view, 9> presets = {"aurora",  "editorial", "executive", "glass", "manual",
                                                          "minimal", "powerbi",   "sunset",    "tableau"};
  if (!preset.is_string()) return false;
  const std::string& text = preset.get_ref<const std::string&>();
  return std::find(presets.begin(), presets.end(), text) != presets.end();
}

// The fallback is returned without being checked, so a caller must pass one that is itself a
// usable mode. The comparison is case-sensitive: "Filter" gives the fallback.
Json normalize_mode(const Json& mode, const Json& fallback) {
  if (mode.is_string()) {
    const std::string& m = mode.get_ref<const std::string&>();
    if (m == "filter" || m == "highlight" || m == "none") return mode;
  }
  return fallback;
}

namespace {

// Stripping serves only the blank test, and the kept text is the unstripped one: [" a ", "  ", 3]
// gives " a " and "3".
std::vector<std::string> texts_of_items(const Json& list) {
  std::vector<std::string> out;
  for (const Json& item : list) {
    std::string text = py::str(item);
    if (!py::strip(text).empty()) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

// The JSON attempt has to come before the comma rule. The text ["a","b"] holds a comma too, and
// splitting it first would leave brackets and quotes in the pieces. Plain "a, b,," does not parse,
// so it is split and gives "a" and "b".
std::vector<std::string> _coerce_list(const Json& value) {
  if (value.is_array()) return texts_of_items(value);
  if (!value.is_string()) return {};
  const std::string text = py::strip(value.get_ref<const std::string&>());
  if (text.empty()) return {};
  try {
    const Json parsed = json::loads(text);
    // Text that parses to something other than an array falls through to the rules below: "12"
    // reads as a number and still ends as the single text "12".
    if (parsed.is_array()) return texts_of_items(parsed);
  } catch (const std::exception&) {
    // not JSON: the comma and single-text rules below
  }
  if (text.find(',') != std::string::npos) {
    std::vector<std::string> out;
    for (const std::string& piece : py::split(text, ",")) {
      std::string trimmed = py::strip(piece);
      if (!trimmed.empty()) out.push_back(std::move(trimmed));
    }
    return out;
  }
  return {text};
}

// The parsed number is thrown away; only whether parsing succeeds counts. "1,234.5" is tried as
// "1234.5", and a text made of commas alone is empty by then and counts as no number.
bool _is_numeric_sample(const Json& value) {
  if (value.is_number() || value.is_boolean()) return true;
  if (!value.is_string()) return false;
  std::string text = py::strip(value.get_ref<const std::string&>());
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  if (text.empty()) return false;
  try {
    py::parse_float(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Column order decides, not word order: with "year" before "country", "year" is returned although
// "country" stands earlier in the word list. Words match anywhere in the name, so "order_date"
// matches through "date". Exclusion compares the names exactly as given, without lower-casing.
std::string _pick_dimension(const std::vector<std::string>& valid_cols, const std::vector<std::string>& exclude) {
  static const std::array<std::string_view, 14> words = {"std_", "country", "ulke",  "şehir", "sehir",
                                                         "city", "name",    "kategori", "category", "type",
                                                         "month", "year",   "date",  "tarih"};
  auto excluded = [&](const std::string& c) { return std::find(exclude.begin(), exclude.end(), c) != exclude.end(); };
  for (const std::string& c : valid_cols) {
    if (excluded(c)) continue;
    const std::string low = py::lower(c);
    for (std::string_view w : words)
      if (low.find(w) != std::string::npos) return c;
  }
  // No name held a dimension word, so any column that is not excluded will do. The empty result
  // means that every column was excluded or there were none.
  for (const std::string& c : valid_cols)
    if (!excluded(c)) return c;
  return "";
}

// The result points into `entries`, so it must not be used after that value is changed or
// destroyed. Ids are compared as text, which lets the number 5 match "5"; an entry without an id
// is treated like one whose id is null.
const Json* find_by_id_text(const Json& entries, const std::string& wanted) {
  if (!entries.is_array()) return nullptr;
  for (const Json& entry : entries) {
    if (!entry.is_object()) continue;
    auto it = entry.find("id");
    if (py::str(it == entry.end() ? Json() : *it) == wanted) return &entry;
  }
  return nullptr;
}

// Order and duplicates are kept. A text entry is taken even when empty, while a record's name must
// be truthy and is converted to text, so a name of 7 becomes "7".
std::vector<std::string> column_names_of(const Json& columns) {
  std::vector<std::string> out;
  if (!columns.is_array()) return out;
  for (const Json& c : columns) {
    if (c.is_string()) {
      out.push_back(c.get<std::string>());
    } else if (c.is_object()) {
      auto n = c.find("name");
      if (n != c.end() && py::truthy(*n)) out.push_back(py::str(*n));
    }
  }
  return out;
}

std::string attribute_json(const Json& value) {
  json::DumpOptions options;
  options.item_separator = ", ";
  options.key_separator = ": ";
  options.ensure_ascii = false;
  return json::dumps(value, options);
}

}  // namespace vx::ai::wizard
