// The system chart references of a layout.
#include "dashboards/api/layout_refs.h"

#include "dashboards/api/widget_values.h"
#include "platform/py/numbers.h"

#include <string>

namespace vx::dashboards {
namespace {

// Finds the system chart ids of a layout in two steps: the widgets' references are collected as
// text, then each is parsed into a set that removes repeats. A reference that does not parse is
// skipped, so it costs one id and not the whole result.
void add_reference(const std::string& text, std::set<std::int64_t>& ids) {
  if (text.rfind("system_", 0) != 0) return;
  try {
    // Seven is the length of "system_", so "system_42" leaves "42" and adds 42.
    ids.insert(vx::py::parse_int(std::string_view(text).substr(7)));
  } catch (const std::exception&) {
    // "system_abc", "system_": not a chart of the store.
  }
}

}  // namespace

std::vector<std::string> layout_chart_references(const Json& layout) {
  std::vector<std::string> refs;
  if (!layout.is_array()) return refs;
  for (const Json& widget : layout) {
    if (!widget.is_object()) continue;
    const std::string type = trimmed_member(widget, "data-widget-type");
    // The type is compared exactly, so only the spelling the sanitiser stores counts here; "chart"
    // adds nothing.
    if (type == "Chart") {
      refs.push_back(trimmed_text(member(widget, "data-chart-id")));
    } else if (type == "Slideshow") {
      for (const Json& entry : _parse_json_array(member(widget, "data-slideshow-charts")))
        refs.push_back(trimmed_text(&entry));
    }
  }
  return refs;
}

std::set<std::int64_t> _extract_system_chart_ids_from_layout(const Json& layout) {
  std::set<std::int64_t> ids;
  for (const std::string& ref : layout_chart_references(layout)) add_reference(ref, ids);
  return ids;
}

std::set<std::int64_t> _extract_system_chart_ids_from_layout(const Json* layout) {
  return layout ? _extract_system_chart_ids_from_layout(*layout) : std::set<std::int64_t>{};
}

}  // namespace vx::dashboards
