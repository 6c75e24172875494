// The chart usage map of the stored dashboards.
#include "data/dashboard_store/chart_usage.h"

#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <map>
#include <set>

namespace vx::dashboards {
namespace {

// str(value or "").strip(): empty-like values give "", texts stay, numbers their decimal form.
std::string trimmed_text(const Json* value) {
  if (!value || !py::truthy(*value)) return "";
  return py::strip(py::str(*value));
}

using json::member;

// The slideshow's references: a list as it is, a text read as JSON ("[]" when absent); a text
// that does not parse, or anything but a list, gives none.
Json slideshow_refs(const Json& widget) {
  const Json* raw = member(widget, "data-slideshow-charts");
  Json refs = raw ? *raw : Json("[]");
  if (refs.is_string()) {
    try {
      refs = json::loads(refs.get_ref<const std::string&>());
    } catch (const json::ParseError&) {
      return Json::array();
    }
  }
  return refs.is_array() ? refs : Json::array();
}

}  // namespace

std::string _extract_system_chart_id(const Json& chart_ref) {
  const std::string ref = trimmed_text(&chart_ref);
  if (ref.empty()) return "";
  if (ref.rfind("system_", 0) == 0) return py::strip(std::string_view(ref).substr(ref.find('_') + 1));
  if (ref.rfind("user_", 0) == 0) return "";
  return ref;
}

Json _build_chart_dashboard_usage_map(const Json& dashboards) {
  std::map<std::string, std::set<std::string>> usage;
  if (dashboards.is_array()) {
    for (const Json& dashboard : dashboards) {
      if (!dashboard.is_object()) continue;
      const std::string name = trimmed_text(member(dashboard, "name"));
      if (name.empty()) continue;
      const Json* layout = member(dashboard, "layout");
      if (!layout || !layout->is_array()) continue;
      auto use = [&](const Json& ref) {
        std::string id = _extract_system_chart_id(ref);
        if (!id.empty()) usage[std::move(id)].insert(name);
      };
      for (const Json& widget : *layout) {
        if (!widget.is_object()) continue;
        const Json* type_value = member(widget, "data-widget-type");
        const std::string type = type_value && !type_value->is_null() ? py::strip(py::str(*type_value)) : "";
        if (type == "Chart") {
          const Json* ref = member(widget, "data-chart-id");
          if (ref) use(*ref);
        } else if (type == "Slideshow") {
          for (const Json& ref : slideshow_refs(widget)) use(ref);
        }
      }
    }
  }
  // std::set orders UTF-8 texts by their bytes, which is the order of their code points.
  Json out = Json::object();
  for (auto& [id, names] : usage) out[id] = Json(std::vector<std::string>(names.begin(), names.end()));
  return out;
}

}  // namespace vx::dashboards
