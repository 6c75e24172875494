// Package keys and reference mapping.
#include "admin/erp_apps/keys.h"

#include "platform/json/members.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

namespace vx::erp_apps {

// The pointer overload takes a json::member result directly, so an absent member and an empty one
// need no separate test.
bool is_empty(const Json* value) { return !value || !py::truthy(*value); }
bool is_empty(const Json& value) { return !py::truthy(value); }

std::string text_form(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return py::str(value);
}

// The emptiness test comes first, so 0 and false give "" and not "0" or "False".
std::string _safe_text(const Json& value) {
  if (is_empty(value)) return "";
  return py::strip(text_form(value));
}

// "Sales  (2024)" becomes "sales_2024_" in the loop and "sales_2024" after the strip. An
// underscore in the input is a separator like any other, so "a__b" gives "a_b".
std::string _slug_key(const Json& value, const std::string& fallback) {
  const std::string lowered = py::lower(_safe_text(value));
  std::string out;
  bool last_was_sep = false;
  std::size_t i = 0;
  while (i < lowered.size()) {
    const std::size_t start = i;
    // The decoder moves `i` past one whole code point, so `one` holds all bytes of a multi-byte
    // letter and never cuts it in two.
    py::decode_utf8(lowered, i);
    const std::string_view one(lowered.data() + start, i - start);
    if (py::isalpha(one) || py::isnumeric(one)) {
      out.append(one);
      last_was_sep = false;
    } else {
      if (!last_was_sep) out.push_back('_');
      last_was_sep = true;
    }
  }
  std::string slug = py::strip(out, "_");
  // The fallback is returned as given, without being slugged itself.
  return slug.empty() ? fallback : slug;
}

std::string _unique_key(const Json& preferred, std::set<std::string>& seen, const std::string& fallback_prefix) {
  std::string base = _slug_key(preferred, fallback_prefix);
  if (base.empty()) base = fallback_prefix;
  std::string candidate = base;
  // With "sales" and "sales_2" already in `seen`, a third "Sales" tries both and settles on
  // "sales_3". The caller has to pass the same set for a whole section, since uniqueness rests on
  // it alone.
  for (int n = 2; seen.count(candidate); ++n) candidate = base + "_" + std::to_string(n);
  seen.insert(candidate);
  return candidate;
}

// Provider "mssql" and name "Main DB" give "mssql_main_db". With neither provider nor label only
// "_" is left to slug, which strips to nothing and yields "main_db".
std::string _binding_key_from_connection(const Json* connection_info) {
  const Json* provider = connection_info ? json::member(*connection_info, "provider") : nullptr;
  const std::string provider_text = provider ? _safe_text(*provider) : std::string();
  const Json* connection = connection_info ? json::member(*connection_info, "connection") : nullptr;
  static const Json none = Json::object();
  const Json& record = connection && connection->is_object() && !connection->empty() ? *connection : none;
  const Json* name = json::member(record, "name");
  std::string label = name ? _safe_text(*name) : std::string();
  if (label.empty()) {
    const Json* id = json::member(record, "id");
    // The id goes through text_form and not _safe_text, so an id of 0 still gives the label "0".
    label = id && !id->is_null() ? text_form(*id) : std::string();
  }
  return _slug_key(provider_text + "_" + label, "main_db");
}

std::string _system_chart_id(std::int64_t int_id) { return "system_" + std::to_string(int_id); }

std::optional<std::int64_t> _parse_system_chart_id(const Json& value) {
  const std::string s = is_empty(value) ? std::string() : text_form(value);
  // The value must be a JSON string. The 7 below is the length of "system_".
  if (!value.is_string() || s.rfind("system_", 0) != 0) return std::nullopt;
  const std::string rest = s.substr(7);
  // Python's integer syntax allows underscores between digits, so "system_1_000" is turned away
  // here before the number is parsed.
  if (rest.find('_') != std::string::npos) return std::nullopt;
  try {
    return py::parse_int(rest);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::int64_t _next_chart_id(const Json& charts_list) {
  // Starting from "no id yet" rather than 0 keeps negative ids right: a list holding only -5 gives
  // -4. Ids 3 and 7 give 8, and ids that are not integers are ignored. A caller adding several
  // charts must append each one before asking for the next id.
  std::optional<std::int64_t> top;
  if (charts_list.is_array())
    for (const Json& chart : charts_list) {
      const Json* id = json::member(chart, "id");
      if (id && id->is_number_integer()) top = std::max(top.value_or(id->get<std::int64_t>()), id->get<std::int64_t>());
    }
  return top ? *top + 1 : 1;
}

Json _export_dashboard_layout(const Json* layout, const ChartKeys& chart_int_id_to_key, const TextMap& etl_id_to_key) {
  Json out = Json::array();
  if (!layout || !layout->is_array()) return out;
  for (const Json& widget : *layout) {
    Json copy = widget;
    if (copy.is_object()) {
      // An empty reference is left in place under its old name; only a filled one is exchanged.
      if (const Json* ref = json::member(copy, "data-chart-id"); ref && !is_empty(*ref)) {
        std::string key;
        if (std::optional<std::int64_t> id = _parse_system_chart_id(*ref)) {
          auto it = chart_int_id_to_key.find(*id);
          // The key stays "" when the reference is no system chart id or its chart was not
          // exported. The widget itself is kept in either case.
          if (it != chart_int_id_to_key.end()) key = it->second;
        }
        copy.erase("data-chart-id");
        copy["data-chart-key"] = key;
      }
      if (const Json* ref = json::member(copy, "data-etl-id"); ref && !is_empty(*ref)) {
        // `ref` points into `copy`, so the lookup has to come before the erase. `it` belongs to
        // the map and stays valid after it.
        auto it = etl_id_to_key.find(text_form(*ref));
        Json key = it != etl_id_to_key.end() ? it->second : Json("");
        copy.erase("data-etl-id");
        copy["data-etl-key"] = key;
      }
    }
    out.push_back(std::move(copy));
  }
  return out;
}

Json _import_dashboard_layout(const Json* layout, const TextMap& chart_key_to_int_id, const TextMap& etl_key_to_id) {
  Json out = Json::array();
  if (!layout || !layout->is_array()) return out;
  for (const Json& widget : *layout) {
    Json copy = widget;
    if (copy.is_object()) {
      // Unlike the export, an empty key is exchanged as well: it is normally not in the map, so
      // the widget gets an empty data-chart-id.
      if (const Json* key = json::member(copy, "data-chart-key")) {
        auto it = chart_key_to_int_id.find(text_form(*key));
        copy.erase("data-chart-key");
        // The map holds JSON values, and only an integer can form a system chart reference;
        // anything else counts as not found.
        copy["data-chart-id"] = it != chart_key_to_int_id.end() && it->second.is_number_integer()
                                    ? _system_chart_id(it->second.get<std::int64_t>())
                                    : std::string();
      }
      if (const Json* key = json::member(copy, "data-etl-key")) {
        auto it = etl_key_to_id.find(text_form(*key));
        Json id = it != etl_key_to_id.end() ? it->second : Json("");
        copy.erase("data-etl-key");
        copy["data-etl-id"] = std::move(id);
      }
    }
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace vx::erp_apps
