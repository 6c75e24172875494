// How the wizard's widgets act on each other: the model's matrix cleaned, the matrix derived
// from the widgets' own modes, and the Filter widget a dashboard without one gets.
#include "ai/wizard/layout_repair.h"
#include "ai/wizard/values.h"

#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace vx::ai::wizard {
namespace {

// Builds the links between dashboard widgets in two ways, and makes the Filter widget for a layout
// that has none. A matrix written by the model is filtered against the ids given by the caller,
// which widget_ids_of can collect from the layout. The derived matrix instead reads each widget's
// own mode attribute and links it to the data widgets. In both matrices the outer key is the
// source widget's id, the inner key the target's id and the value the mode. No state is kept
// between calls, and the inputs are only read.
std::string id_text(const Json& widget) {
  auto it = widget.find("id");
  return it == widget.end() ? std::string() : py::str(*it);
}

// These three types can receive an interaction. Filter, Statistic and HTML widgets may act as
// sources in the derived matrix but never become targets there.
bool is_target_type(const Json& type) { return type == "Chart" || type == "Grid" || type == "Pivot"; }

}  // namespace

// A layout that is not an array gives an empty list. Numeric ids come out as text, so they can be
// compared with the object keys of a matrix, which are always text.
std::vector<std::string> widget_ids_of(const Json& layout) {
  std::vector<std::string> ids;
  if (!layout.is_array()) return ids;
  for (const Json& w : layout)
    if (w.is_object() && w.contains("id") && py::truthy(w["id"])) ids.push_back(py::str(w["id"]));
  return ids;
}

// Works as a whitelist: a link survives only if both ends are known ids, the ends differ and the
// mode is recognised. With ids a and b, {"a": {"a": "filter", "b": "filter", "z": "filter"}}
// becomes {"a": {"b": "filter"}}.
Json normalize_interaction_matrix(const Json& matrix, const std::vector<std::string>& widget_ids) {
  Json out = Json::object();
  if (!matrix.is_object()) return out;
  std::set<std::string> valid;
  for (const std::string& id : widget_ids)
    if (!id.empty()) valid.insert(id);
  for (auto [source, targets] : matrix.items()) {
    const std::string source_key = source;
    if (!valid.count(source_key) || !targets.is_object()) continue;
    for (auto [target, mode] : targets.items()) {
      const std::string target_key = target;
      if (!valid.count(target_key) || target_key == source_key) continue;
      // The null fallback marks a mode that was not recognised, so the link is dropped rather than
      // given a default. An explicit "none" is not null and stays in the matrix.
      const Json kept = normalize_mode(mode, Json());
      if (kept.is_null()) continue;
      // The source's entry is created by its first kept link, which is why a source whose links
      // were all rejected leaves no empty object behind.
      out[source_key][target_key] = kept;
    }
  }
  return out;
}

// For a Filter f, a Chart a and a Grid b without mode attributes, the result is f to a and b with
// "filter", a to b with "highlight" and b to a with "highlight".
Json default_interaction_matrix(const Json& layout) {
  Json out = Json::object();
  if (!layout.is_array()) return out;
  // Targets are gathered first so that a source also reaches widgets placed before it. The
  // pointers refer into `layout`, which must stay unchanged while they are in use.
  std::vector<const Json*> targets;
  for (const Json& w : layout)
    if (w.is_object() && is_target_type(w.value("data-widget-type", Json()))) targets.push_back(&w);
  for (const Json& source : layout) {
    if (!source.is_object()) continue;
    const std::string source_id = id_text(source);
    if (source_id.empty()) continue;
    const bool filter = source.value("data-widget-type", Json()) == "Filter";
    const Json mode = filter ? normalize_mode(source.value("data-filter-mode", Json("filter")), "filter")
                             : normalize_mode(source.value("data-interaction-mode", Json("highlight")), "highlight");
    if (mode == "none") continue;
    for (const Json* target : targets) {
      const std::string target_id = id_text(*target);
      // Ids are compared as text, so two widgets sharing an id count as the same widget and are
      // not linked.
      if (target_id.empty() || target_id == source_id) continue;
      out[source_id][target_id] = mode;
    }
  }
  return out;
}

// Chooses a column in two steps: the first column whose lowercased name contains one of the words,
// else the first column. The null result tells the caller that no filter can be built.
Json filter_widget_for(const Json& etl_metadata, std::size_t layout_size, std::int64_t max_y) {
  if (!etl_metadata.is_array() || etl_metadata.empty() || !etl_metadata.front().is_object()) return Json();
  const Json& base = etl_metadata.front();
  const Json columns = base.contains("columns") && base["columns"].is_array() ? base["columns"] : Json::array();
  // A column item's name and type; a record whose name is not a text cannot be filtered on.
  auto name_and_type = [](const Json& item) -> std::pair<std::string, std::string> {
    if (item.is_string()) return {item.get<std::string>(), "string"};
    if (item.is_object()) {
      auto n = item.find("name");
      if (n != item.end() && !n->is_string()) throw py::TypeError("a column's name is not a text");
      auto t = item.find("type");
      return {n == item.end() ? std::string() : n->get<std::string>(), t == item.end() ? "string" : py::str(*t)};
    }
    return {py::str(item), "string"};
  };
  static const std::array<std::string_view, 8> words = {"std_country", "country", "ulke", "şehir",
                                                        "sehir",       "city",    "date", "tarih"};
  std::pair<std::string, std::string> chosen;
  bool found = false;
  // Column order decides, not word order: for "order_date" followed by "country" the date column
  // is chosen. The scan stops at the first hit, so the TypeError for a non-text name arises only
  // from columns reached before it.
  for (const Json& item : columns) {
    auto candidate = name_and_type(item);
    const std::string low = py::lower(candidate.first);
    if (std::any_of(words.begin(), words.end(), [&](std::string_view w) { return low.find(w) != std::string::npos; })) {
      chosen = std::move(candidate);
      found = true;
      break;
    }
  }
  if (!found && !columns.empty()) chosen = name_and_type(columns.front());
  if (chosen.first.empty()) return Json();
  const std::string low_type = py::lower(chosen.second);
  // The declared type, not the name, selects date handling. A column "order_date" of type "string"
  // is still filtered with "full", while types such as "datetime" or "timestamp" get "year".
  const bool date = low_type.find("date") != std::string::npos || low_type.find("time") != std::string::npos;
  const Json config = Json::array({Json{{"column", chosen.first},
                                        {"label", chosen.first},
                                        {"type", date ? "date" : "string"},
                                        {"operation", date ? "year" : "full"}}});
  // With five widgets in the layout the id ends in 6. The "filter_" part keeps it apart from the
  // "widget_wizard_<n>" ids that repair_layout hands out.
  return Json{{"id", "widget_wizard_filter_" + std::to_string(layout_size + 1)},
              {"x", 0},
              {"y", max_y},
              {"w", 3},
              {"h", 3},
              {"data-widget-type", "Filter"},
              {"data-etl-id", py::str(base.value("id", Json()))},
              {"data-filter-mode", "filter"},
              {"data-filter-config", attribute_json(config)},
              {"data-show-title", "true"},
              {"data-custom-title", "Filter"}};
}

}  // namespace vx::ai::wizard
