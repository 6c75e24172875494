// The building blocks of subject packages: text forms, slug keys unique per section, binding
// keys of connections, system chart references, the next chart id, and the exchange of chart
// and dataset ids for package keys in dashboard layouts. Pure functions over JSON values.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace vx::erp_apps {

using vx::json::Json;

inline constexpr const char* ERP_APPS_FILE = "erp_apps.json";

// A refused package or request: the text is the code the endpoints answer with status 400.
class PackageRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Absent, null, false, 0, 0.0, "", [] or {}.
bool is_empty(const Json* value);
bool is_empty(const Json& value);
// A text itself, an integer's digits, anything else as Python's str() writes it.
std::string text_form(const Json& value);

// The trimmed text form; "" for an empty value.
std::string _safe_text(const Json& value);
// Lower-cased (full Unicode mapping, no Turkish rule); letters and numeric characters kept, each
// run of anything else one "_", no "_" at the ends; `fallback` when nothing is left.
std::string _slug_key(const Json& value, const std::string& fallback = "item");
// The slug of `preferred` (or `fallback_prefix`), suffixed _2, _3, ... until it is not in `seen`;
// the result is added to `seen`.
std::string _unique_key(const Json& preferred, std::set<std::string>& seen, const std::string& fallback_prefix);
// The slug of provider "_" label (name, else id), "main_db" when that is empty.
std::string _binding_key_from_connection(const Json* connection_info);
std::string _system_chart_id(std::int64_t int_id);
// "system_<integer>" (sign and blanks around the number allowed) gives the integer.
std::optional<std::int64_t> _parse_system_chart_id(const Json& value);
// One above the largest integer id of the list; 1 when none.
std::int64_t _next_chart_id(const Json& charts_list);

using ChartKeys = std::map<std::int64_t, std::string>;  // chart id -> chart_key
using TextMap = std::map<std::string, Json>;            // key or id text -> value

// data-chart-id / data-etl-id exchanged for data-chart-key / data-etl-key (see the package
// format); entries that are not objects are copied unchanged.
Json _export_dashboard_layout(const Json* layout, const ChartKeys& chart_int_id_to_key, const TextMap& etl_id_to_key);
// The way back: data-chart-key to "system_<id>" (or ""), data-etl-key to the dataset id (or "").
Json _import_dashboard_layout(const Json* layout, const TextMap& chart_key_to_int_id, const TextMap& etl_key_to_id);

}  // namespace vx::erp_apps
