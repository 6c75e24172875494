// The layout sanitiser.
#include "dashboards/api/layout_sanitiser.h"

#include "dashboards/api/widget_values.h"
#include "platform/os/random.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

namespace vx::dashboards {
namespace {

std::string new_widget_id() { return "widget_" + vx::os::uuid4_hex().substr(0, 12); }

bool has(const Json& widget, const char* key) { return !is_empty(member(widget, key)); }

std::string inferred_type(const Json& widget) {
  if (has(widget, "data-chart-id")) return "Chart";
  if (has(widget, "data-slideshow-charts")) return "Slideshow";
  if (has(widget, "data-filter-config") || has(widget, "data-filter-column")) return "Filter";
  if (has(widget, "data-grid-columns")) return "Grid";
  if (has(widget, "data-pivot-rows") || has(widget, "data-pivot-cols")) return "Pivot";
  return "HTML";
}

// Whether a dataset reference passes the check (an empty one, or no check, always does).
bool dataset_passes(const Json* etl_id, const DatasetCheck& readable_dataset) {
  return !readable_dataset || is_empty(etl_id) || readable_dataset(text_form(*etl_id));
}

// The usual spelling of a known widget type written in any letter case; other types as written.
std::string canonical_type(std::string type) {
  const std::string lowered = vx::py::lower(type);
  for (const char* known : {"Chart", "Slideshow", "Filter", "Grid", "Pivot"})
    if (lowered == vx::py::lower(known)) return known;
  return type;
}

void normalise_mode_of(Json& widget, const char* key, const char* fallback) {
  widget[key] = *_normalize_mode(member(widget, key), std::string(fallback));
}

// False when the widget names no chart of the catalog and goes.
bool chart_rule(Json& widget, const Json& catalog) {
  const std::string chart_id = trimmed_member(widget, "data-chart-id");
  if (chart_id.empty()) return false;
  auto entry = catalog.find(chart_id);
  if (entry == catalog.end()) return false;
  widget["data-chart-id"] = chart_id;
  const Json* etl_id = member(*entry, "etl_id");
  if (!is_empty(etl_id)) widget["data-etl-id"] = text_form(*etl_id);
  normalise_mode_of(widget, "data-interaction-mode", "highlight");

  const Json* flag_value = member(widget, "data-chart-is-hierarchy");
  const bool flag = vx::py::lower(flag_value ? text_form(*flag_value) : std::string("false")) == "true";
  // The levels are the ones the widget was given: a chart's recommended hierarchy is never filled
  // in, so the drill path (and the level the report prints) is only what the user set.
  Json levels = _parse_hierarchy_levels(member(widget, "data-chart-hierarchy"));
  const bool hierarchy = flag && !levels.empty();
  widget["data-chart-is-hierarchy"] = hierarchy ? "true" : "false";
  widget["data-chart-hierarchy"] = hierarchy ? attribute_json(levels) : std::string("[]");
  return true;
}

bool slideshow_rule(Json& widget, const Json& catalog, const DatasetCheck& readable_dataset) {
  Json kept = Json::array();
  std::vector<std::string> etl_ids;
  for (const Json& entry : _parse_json_array(member(widget, "data-slideshow-charts"))) {
    std::string reference = trimmed_text(&entry);
    if (reference.empty()) continue;
    auto found = catalog.find(reference);
    if (found == catalog.end() || !dataset_passes(member(*found, "etl_id"), readable_dataset)) continue;
    const Json* etl_id = member(*found, "etl_id");
    if (etl_id && !etl_id->is_null()) {
      std::string text = text_form(*etl_id);
      if (std::find(etl_ids.begin(), etl_ids.end(), text) == etl_ids.end()) etl_ids.push_back(std::move(text));
    }
    kept.push_back(std::move(reference));
  }
  if (kept.empty()) return false;
  widget["data-slideshow-charts"] = attribute_json(kept);
  widget["data-slide-index"] = std::to_string(std::max<std::int64_t>(0, _to_int(member(widget, "data-slide-index"), 0)));
  if (etl_ids.size() == 1) widget["data-etl-id"] = etl_ids.front();
  normalise_mode_of(widget, "data-interaction-mode", "highlight");
  return true;
}

Json filter_entry(std::string column, const Json* label, const Json* type, const Json* operation) {
  Json entry = Json::object();
  entry["column"] = column;
  entry["label"] = is_empty(label) ? column : text_form(*label);
  entry["type"] = is_empty(type) ? std::string("string") : text_form(*type);
  entry["operation"] = is_empty(operation) ? std::string("value") : text_form(*operation);
  return entry;
}

void filter_rule(Json& widget) {
  normalise_mode_of(widget, "data-filter-mode", "filter");
  Json fields = Json::array();
  for (const Json& field : _parse_json_array(member(widget, "data-filter-config"))) {
    if (!field.is_object()) continue;
    std::string column = trimmed_member(field, "column");
    if (column.empty()) continue;
    fields.push_back(filter_entry(std::move(column), member(field, "label"), member(field, "type"), member(field, "operation")));
  }
  if (fields.empty()) {
    std::string column = trimmed_member(widget, "data-filter-column");
    if (!column.empty())
      fields.push_back(filter_entry(column, nullptr, member(widget, "data-filter-type"), member(widget, "data-filter-op")));
  }
  widget["data-filter-config"] = attribute_json(fields);
}

constexpr std::string_view kImageUrl = "data-image-url";
constexpr std::string_view kAssetsPrefix = "/dashboard_assets/";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The path of an own picture: segments that are neither empty nor "." nor "..", no escaped dot,
// slash or backslash (a browser would resolve them out of the folder).
bool stays_in_assets(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  const std::string lowered = lower_ascii(path);
  for (const char* escaped : {"%2e", "%2f", "%5c"})
    if (lowered.find(escaped) != std::string::npos) return false;
  if (path.empty()) return false;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

bool picture_address_allowed(std::string_view address) {
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.front()))) address.remove_prefix(1);
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back()))) address.remove_suffix(1);
  if (address.empty()) return true;
  for (unsigned char c : address)
    if (c < 0x21 || c == 0x7f || c == '\\') return false;
  const std::string lowered = lower_ascii(address.substr(0, 8));
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (!lowered.starts_with(scheme)) continue;
    const std::string_view rest = address.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // A host, without credentials written into the address.
    return !authority.empty() && authority.find('@') == std::string_view::npos;
  }
  return address.starts_with(kAssetsPrefix) && stays_in_assets(address.substr(kAssetsPrefix.size()));
}

std::optional<std::string> refused_picture_address(const Json& layout) {
  if (!layout.is_array()) return std::nullopt;
  for (const Json& widget : layout) {
    const Json* address = member(widget, std::string(kImageUrl).c_str());
    if (is_empty(address)) continue;
    const std::string text = text_form(*address);
    if (!picture_address_allowed(text)) return text;
  }
  return std::nullopt;
}

void clear_refused_picture_addresses(Json& layout) {
  if (!layout.is_array()) return;
  for (Json& widget : layout) {
    if (!widget.is_object()) continue;
    auto it = widget.find(std::string(kImageUrl));
    if (it == widget.end() || is_empty(*it)) continue;
    if (!picture_address_allowed(text_form(*it))) *it = "";
  }
}

std::optional<std::string> _normalize_mode(const Json* value, const std::optional<std::string>& fallback) {
  std::string text;
  if (!is_empty(value)) text = text_form(*value);
  else text = fallback.value_or("none");
  text = vx::py::lower(vx::py::strip(text));
  for (std::string_view mode : VALID_INTERACTION_MODES)
    if (text == mode) return text;
  return fallback;
}

std::string attribute_json(const Json& value) {
  vx::json::DumpOptions options;
  options.ensure_ascii = false;
  return vx::json::dumps(value, options);
}

Json _sanitize_layout(const Json& layout, const Json& chart_catalog, const DatasetCheck& readable_dataset) {
  Json result = Json::array();
  if (!layout.is_array()) return result;
  std::set<std::string> taken;
  for (const Json& element : layout) {
    if (!element.is_object()) continue;
    Json widget = element;

    std::string type = canonical_type(trimmed_member(widget, "data-widget-type"));
    if (type.empty()) type = inferred_type(widget);
    widget["data-widget-type"] = type;

    std::string id = trimmed_member(widget, "id");
    if (id.empty() || taken.count(id)) id = new_widget_id();
    taken.insert(id);
    widget["id"] = id;

    widget["x"] = std::max<std::int64_t>(0, _to_int(member(widget, "x"), 0));
    widget["y"] = std::max<std::int64_t>(0, _to_int(member(widget, "y"), 0));
    widget["w"] = std::max<std::int64_t>(1, _to_int(member(widget, "w"), 4));
    widget["h"] = std::max<std::int64_t>(1, _to_int(member(widget, "h"), 3));

    if (type == "Chart") {
      if (!chart_rule(widget, chart_catalog)) continue;
    } else if (type == "Slideshow") {
      if (!slideshow_rule(widget, chart_catalog, readable_dataset)) continue;
    } else if (type == "Filter") {
      filter_rule(widget);
    } else if (type == "Grid" || type == "Pivot") {
      normalise_mode_of(widget, "data-interaction-mode", "highlight");
      if (type == "Grid" && trimmed_member(widget, "data-grid-sync-column") == "*") widget["data-grid-sync-column"] = "";
    }
    // Whatever its type, a widget stands only on charts and datasets its saver may read.
    if (type != "Chart" && type != "Slideshow") {
      const std::string chart_id = trimmed_member(widget, "data-chart-id");
      if (!chart_id.empty() && !chart_catalog.contains(chart_id)) continue;
      if (!chart_id.empty() && !dataset_passes(member(chart_catalog[chart_id], "etl_id"), readable_dataset)) continue;
    }
    if (!dataset_passes(member(widget, "data-etl-id"), readable_dataset)) continue;
    result.push_back(std::move(widget));
  }
  clear_refused_picture_addresses(result);
  return result;
}

Json _sanitize_layout(const Json* layout, const Json& chart_catalog, const DatasetCheck& readable_dataset) {
  return layout ? _sanitize_layout(*layout, chart_catalog, readable_dataset) : Json::array();
}

Json layout_widget_ids(const Json& layout) {
  Json ids = Json::array();
  if (!layout.is_array()) return ids;
  for (const Json& widget : layout) {
    const Json* id = member(widget, "id");
    if (!is_empty(id)) ids.push_back(text_form(*id));
  }
  return ids;
}

}  // namespace vx::dashboards
