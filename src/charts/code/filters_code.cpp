// The metric filter snippet of chart code text: the filters carried as a literal and applied
// to the frame variable when the script runs.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::charts::code {
namespace {

using vx::py::truthy;

// Narrower than a truthiness test on purpose of meaning: 0 and false are real filter values and
// pass, so {"value": 0} still filters. Texts of blanks pass too and are dropped later, once
// trimmed.
bool missing_or_empty(const Json* v) {
  return !v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty());
}

// The pointer refers into `item` itself, so it must not outlive the item; null means the key is
// absent, which differs from a stored JSON null.
const Json* entry(const Json& item, const char* key) {
  auto it = item.find(key);
  return it == item.end() ? nullptr : &*it;
}

// Trimmed text is what the script compares, because it turns the column into stripped strings as
// well; the number 5 therefore has to become "5" here.
std::string text_form(const Json& v) { return vx::py::strip(vx::py::str(v)); }

// The 24 lines over the JSON payload, with `data` standing for the frame variable.
std::string snippet(const std::string& payload, std::string_view data_var) {
  // A std::string copy is needed because the lines below are built with +, which does not join a
  // string and a string_view.
  const std::string d(data_var);
  // Each filter narrows the frame left by the one before, so together they act as a logical AND.
  // _series is rebuilt inside the loop to keep the row mask aligned with the narrowed frame.
  // Unknown columns and empty values leave the frame unchanged.
  const std::vector<std::string> lines = {
      "_metric_filters = " + payload,
      "if isinstance(" + d + ", pd.DataFrame) and not " + d + ".empty:",
      "    for _flt in _metric_filters:",
      "        _col = str(_flt.get('column') or '').strip()",
      "        _op = str(_flt.get('operator') or '=').strip().lower()",
      "        if not _col or _col not in " + d + ".columns:",
      "            continue",
      "        _series = " + d + "[_col].astype(str).str.strip()",
      "        if _op == 'in':",
      "            _vals = [str(v).strip() for v in (_flt.get('values') or []) if str(v).strip()]",
      "            if _vals:",
      "                " + d + " = " + d + "[_series.isin(_vals)]",
      "        elif _op == 'not_in':",
      "            _vals = [str(v).strip() for v in (_flt.get('values') or []) if str(v).strip()]",
      "            if _vals:",
      "                " + d + " = " + d + "[~_series.isin(_vals)]",
      "        elif _op == '!=':",
      "            _val = str(_flt.get('value') or '').strip()",
      "            if _val:",
      "                " + d + " = " + d + "[_series != _val]",
      "        else:",
      "            _val = str(_flt.get('value') or '').strip()",
      "            if _val:",
      "                " + d + " = " + d + "[_series == _val]",
  };
  return join_trimmed(lines);
}

std::string payload_of(const Json& list) {
  vx::json::DumpOptions options;
  options.ensure_ascii = false;
  return vx::json::dumps(list, options);
}

}  // namespace

Json _normalize_filters(const Json& filters_raw) {
  Json out = Json::array();
  if (!filters_raw.is_array()) return out;
  for (const Json& item : filters_raw) {
    if (!item.is_object()) continue;
    const Json* column = entry(item, "column");
    const Json* op_raw = entry(item, "operator");
    const std::string col = column && truthy(*column) ? text_form(*column) : std::string();
    // A missing or falsy operator means equality; the lower-casing lets "NOT_IN" pass the check
    // below.
    const std::string op = vx::py::lower(op_raw && truthy(*op_raw) ? text_form(*op_raw) : std::string("="));
    if (col.empty() || (op != "=" && op != "!=" && op != "in" && op != "not_in")) continue;
    const Json* values = entry(item, "values");
    const Json* value = entry(item, "value");
    Json norm = Json::object();
    norm["column"] = col;
    norm["operator"] = op;
    if (op == "in" || op == "not_in") {
      Json candidates = Json::array();
      // An array in "values" wins over "value" even when it is empty, so {"operator": "in",
      // "values": [], "value": "a"} ends with no candidates and is dropped. A lone "value" becomes
      // a list of one.
      if (values && values->is_array()) {
        candidates = *values;
      } else if (!missing_or_empty(value)) {
        candidates.push_back(*value);
      }
      Json kept = Json::array();
      for (const Json& c : candidates) {
        std::string t = text_form(c);
        if (!t.empty()) kept.push_back(std::move(t));
      }
      if (kept.empty()) continue;
      norm["values"] = std::move(kept);
    } else {
      const Json* chosen = value;
      // Equality takes one value only: with no usable "value", the first of "values" stands in, so
      // "=" with ["A", "B"] compares with "A".
      if (missing_or_empty(chosen) && values && values->is_array() && !values->empty()) chosen = &values->front();
      if (missing_or_empty(chosen)) continue;
      std::string t = text_form(*chosen);
      if (t.empty()) continue;
      norm["value"] = std::move(t);
    }
    out.push_back(std::move(norm));
  }
  return out;
}

// Normalising first leaves only strings and lists of strings in the payload, so its JSON text also
// reads as a Python literal.
std::string _filters_code(const Json& filters, std::string_view data_var) {
  const Json normalized = _normalize_filters(filters);
  if (normalized.empty()) return "";
  return snippet(payload_of(normalized), data_var);
}

namespace as_stored {

// Takes the whole specification, unlike the function of the same name outside this namespace,
// which takes the filter list. Entries are not checked here; the snippet's own str, strip and
// lower calls tidy column, operator and values when the script runs.
std::string _filters_code(const Json& spec, std::string_view data_var) {
  if (!spec.is_object()) return "";
  auto it = spec.find("filters");
  if (it == spec.end() || !it->is_array() || it->empty()) return "";
  return snippet(payload_of(*it), data_var);
}

}  // namespace as_stored
}  // namespace vx::charts::code
