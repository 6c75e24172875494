// The wizard's widget-by-widget repair of a model-written layout.
#include "ai/wizard/layout_repair.h"
#include "ai/wizard/values.h"

#include "app/foundation/directories.h"
#include "charts/manage/chart_ids.h"
#include "charts/manage/interaction_metadata.h"
#include "data/columns/hierarchy.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/whole_number.h"

#include <algorithm>
#include <optional>

namespace vx::ai::wizard {
namespace {

// Walks the model's layout once and rewrites each widget in place until its id, type, mode and
// type-specific attributes are usable. The type is settled first because it selects which repair
// runs: hierarchy for charts, column for statistics, columns for grids, and the pivot routine for
// pivots. After that, a widget pointing at a proposed "gen_" chart is given a provisional system
// id, and a matching record is queued in the outcome. The outcome also carries the lowest occupied
// edge and whether a Filter was seen, both gathered in the same pass. Replaced values are reported
// through the shared print sink.
void print(const std::string& line) { foundation::print_sink()(line); }

// A missing attribute and one with a falsy value, such as null or an empty text, are treated
// alike, so callers can fill in a default for either.
bool empty_attr(const Json& widget, const char* key) {
  auto it = widget.find(key);
  return it == widget.end() || !py::truthy(*it);
}

// An absent key counts as 0, while a value that cannot be converted gives nullopt. The caller can
// then leave out a widget with unreadable geometry without losing one that merely omits a
// coordinate.
std::optional<std::int64_t> whole(const Json& widget, const char* key) {
  auto it = widget.find(key);
  if (it == widget.end()) return 0;
  try {
    return py::int_of(*it);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The dataset entry named by the widget's data-etl-id (none without one).
const Json* dataset_of(const Json& widget, const Json& etl_metadata) {
  auto it = widget.find("data-etl-id");
  if (it == widget.end()) return nullptr;
  return find_by_id_text(etl_metadata, py::str(*it));
}

// Turns the names into a Json array, the form attribute_json is given for the grid's column list.
Json names_json(const std::vector<std::string>& names) {
  Json out = Json::array();
  for (const std::string& n : names) out.push_back(n);
  return out;
}

// Acts only on charts flagged as hierarchical. Levels that pass validation are left exactly as
// written; otherwise levels inferred from the dataset's columns replace them, and if none can be
// inferred the flag is switched off so that it agrees with the empty list.
void repair_hierarchy(Json& widget, const Json& etl_metadata) {
  const Json flag = widget.value("data-chart-is-hierarchy", Json("false"));
  if (py::lower(py::str(flag)) != "true") return;
  const std::string key = widget.contains("data-etl-id") ? py::str(widget["data-etl-id"]) : std::string();
  const Json* entry = find_by_id_text(etl_metadata, key);
  // Without a matching dataset the column list is empty, so validation and inference still run, on
  // no columns.
  const Json columns_data =
      entry && entry->contains("columns") && (*entry)["columns"].is_array() ? (*entry)["columns"] : Json::array();
  const Json raw = widget.value("data-chart-hierarchy", Json("[]"));
  Json levels = Json::array();
  // The attribute may hold JSON text or an already parsed value. Text that fails to parse becomes
  // an empty list and goes on to validation, so one malformed attribute does not stop the repair
  // of the layout.
  if (raw.is_string()) {
    try {
      levels = json::loads(raw.get<std::string>());
    } catch (const std::exception&) {
      levels = Json::array();
    }
  } else {
    levels = raw;
  }
  const Json check = dashboards::validate_hierarchy_levels(columns_data, levels);
  if (check.value("valid", false) == true) return;
  const Json inferred = dashboards::infer_hierarchy_from_columns(columns_data);
  if (inferred.is_array() && !inferred.empty()) {
    widget["data-chart-hierarchy"] = attribute_json(inferred);
    widget["data-chart-is-hierarchy"] = "true";
  } else {
    widget["data-chart-hierarchy"] = "[]";
    widget["data-chart-is-hierarchy"] = "false";
  }
}

// Falls back to counting rows when the named column is not in the dataset. With columns region and
// sales, "sales" is kept, while "revenue" becomes "*" with the operation "count". Without a
// matching dataset nothing can be checked and the widget stays as it is.
void repair_statistic(Json& widget, const Json& etl_metadata) {
  const Json* entry = dataset_of(widget, etl_metadata);
  if (!entry) return;
  const std::vector<std::string> valid = column_names_of(entry->value("columns", Json::array()));
  const Json stat_col = widget.value("data-stat-column", Json());
  if (stat_col == "*") return;
  if (stat_col.is_string() &&
      std::find(valid.begin(), valid.end(), stat_col.get<std::string>()) != valid.end())
    return;
  print("[Wizard] Fixed invalid stat column '" + py::str(stat_col) + "' -> '*' for ETL " +
        py::str(widget["data-etl-id"]));
  // Column and operation change together, since an operation such as a sum has no meaning on "*".
  widget["data-stat-column"] = "*";
  widget["data-stat-operation"] = "count";
}

// Fills data-grid-columns from the first source that works: the value already present, then the
// contents of data-grid-config, then the dataset's columns, then "*".
void repair_grid(Json& widget, const Json& etl_metadata) {
  Json config;
  if (auto it = widget.find("data-grid-config"); it != widget.end()) {
    // The value is copied before the erase, which invalidates the iterator. data-grid-config is
    // removed even when data-grid-columns is already set and the copy goes unused.
    config = *it;
    widget.erase(it);
  }
  if (py::truthy(config) && empty_attr(widget, "data-grid-columns")) {
    try {
      const Json parsed = config.is_string() ? json::loads(config.get<std::string>()) : config;
      // Two shapes are accepted: an object with a non-empty "columns" entry, or a bare list taken
      // as the columns themselves. Any other shape leaves the attribute empty for the fallback
      // below.
      if (parsed.is_object() && parsed.contains("columns") && py::truthy(parsed["columns"])) {
        widget["data-grid-columns"] = attribute_json(parsed["columns"]);
        print("[Wizard] Fixed Grid: Converted data-grid-config to data-grid-columns: " +
              attribute_json(parsed["columns"]));
      } else if (parsed.is_array()) {
        widget["data-grid-columns"] = attribute_json(parsed);
        print("[Wizard] Fixed Grid: Converted data-grid-config list to data-grid-columns");
      }
    } catch (const std::exception& e) {
      // A parse failure is only logged; data-grid-columns is still empty at this point, so the
      // dataset default applies next.
      print(std::string("[Wizard] Error parsing data-grid-config: ") + e.what());
    }
  }
  if (empty_attr(widget, "data-grid-columns")) {
    if (const Json* entry = dataset_of(widget, etl_metadata)) {
      std::vector<std::string> names = column_names_of(entry->value("columns", Json::array()));
      // The default shows at most the first eight columns: a dataset with twelve loses the last
      // four, one with five keeps them all.
      if (names.size() > 8) names.resize(8);
      widget["data-grid-columns"] = attribute_json(names_json(names));
      print("[Wizard] Fixed Grid: Set default columns from ETL metadata: " + attribute_json(names_json(names)));
    } else {
      widget["data-grid-columns"] = "[\"*\"]";
    }
  }
  if (empty_attr(widget, "data-grid-limit")) widget["data-grid-limit"] = "";
  // The emptiness test comes first, so the subscript on the right is reached only when the key
  // exists. A "*", even with spaces around it, is cleared because syncing needs one particular
  // column.
  if (empty_attr(widget, "data-grid-sync-column") || py::strip(py::str(widget["data-grid-sync-column"])) == "*")
    widget["data-grid-sync-column"] = "";
  if (empty_attr(widget, "data-show-title")) widget["data-show-title"] = "true";
}

// The ids are compared as Json values, not as texts, and the first match wins. The returned
// pointer refers into `all_potential_charts` and is valid only as long as that array is.
const Json* candidate_of(const Json& all_potential_charts, const Json& chart_id) {
  if (!all_potential_charts.is_array()) return nullptr;
  for (const Json& c : all_potential_charts)
    if (c.is_object() && c.contains("temp_id") && c["temp_id"] == chart_id) return &c;
  return nullptr;
}

// Only an absent key becomes an empty text; a value that is present, null included, is passed on
// unchanged.
Json text_or_empty(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? Json("") : *it;
}

}  // namespace

// Entries that are not objects are skipped but still count towards the position, so generated ids
// and chart_widgets follow the layout's own indexes. The layout is never resized here, which keeps
// the `widget` reference valid through each pass.
RepairOutcome repair_layout(Json& layout, const Json& etl_metadata, const Json& all_potential_charts,
                            const Json& dashboard_type, const Json& stored_charts, const std::string& created_at) {
  RepairOutcome out;
  // The number is provisional: it is counted up locally for every new record, starting from 1 when
  // there are no stored charts.
  std::int64_t next_id = stored_charts.is_array() && !stored_charts.empty() ? charts::next_chart_id(stored_charts) : 1;
  if (!layout.is_array()) return out;
  for (std::size_t idx = 0; idx < layout.size(); ++idx) {
    Json& widget = layout[idx];
    if (!widget.is_object()) continue;

    // Position 0 gives "widget_wizard_1". Ids that are present are kept and only turned into text,
    // so later comparisons with matrix keys work.
    if (!widget.contains("id") || !py::truthy(widget["id"])) widget["id"] = "widget_wizard_" + std::to_string(idx + 1);
    widget["id"] = py::str(widget["id"]);

    const std::optional<std::int64_t> y = whole(widget, "y");
    const std::optional<std::int64_t> h = whole(widget, "h");
    // A widget at y 4 with height 3 raises the edge to at least 7. The maximum starts at 0, so
    // negative positions cannot pull it lower.
    if (y && h) out.max_y = std::max(out.max_y, *y + *h);

    // A missing type is inferred from the attributes, and the chart id is tested first: a widget
    // with both a chart id and a statistic operation becomes a Chart. This has to precede the
    // type-based repairs below.
    if (!widget.contains("data-widget-type"))
      widget["data-widget-type"] = widget.contains("data-chart-id")        ? "Chart"
                                   : widget.contains("data-stat-operation") ? "Statistic"
                                                                            : "HTML";
    const Json type = widget["data-widget-type"];
    if (type == "Filter") out.has_filter_widget = true;

    if (type == "Filter") {
      widget["data-filter-mode"] = normalize_mode(widget.value("data-filter-mode", Json("filter")), "filter");
    } else if (type == "Chart" || type == "Grid" || type == "Pivot") {
      widget["data-interaction-mode"] =
          normalize_mode(widget.value("data-interaction-mode", Json("highlight")), "highlight");
    }
    if (type == "Chart") repair_hierarchy(widget, etl_metadata);
    if (type == "Statistic") repair_statistic(widget, etl_metadata);
    if (type == "Pivot") _normalize_pivot_widget(widget, etl_metadata);
    if (type == "Grid") repair_grid(widget, etl_metadata);

    // A chart the analyst only proposed becomes a new system chart.
    const Json chart_ref = widget.value("data-chart-id", Json());
    // The search from position 0 makes this a prefix test: "gen_2" goes on, while "system_7" and a
    // missing id end the work on this widget.
    if (!py::truthy(chart_ref) || py::str(chart_ref).rfind("gen_", 0) != 0) continue;
    const Json* candidate = candidate_of(all_potential_charts, chart_ref);
    // An id that matches no candidate is left in the widget as written, and no record is created
    // for it.
    if (!candidate) continue;
    const Json spec = candidate->contains("metric_spec") && (*candidate)["metric_spec"].is_object()
                          ? (*candidate)["metric_spec"]
                          : Json();
    // The columns and hierarchy of the record come from this metadata rather than straight from
    // the candidate, so the widget attributes set below agree with what is stored.
    const Json meta = charts::_build_interaction_metadata({candidate->value("etl_id", Json()),
                                                           candidate->value("x_column", Json()),
                                                           candidate->value("y_column", Json()),
                                                           candidate->value("recommended_hierarchy", Json()), spec});
    const Json description = candidate->value("description", Json(""));
    const Json chart_type = candidate->value("chart_type", Json());
    const Json key_column = text_or_empty(meta, "interaction_key_column");
    Json record{
        {"id", next_id},
        {"title", candidate->value("title", Json())},
        {"description", py::truthy(description) ? description
                                                : Json("AI generated for " + py::str(dashboard_type) + " dashboard.")},
        {"etl_id", candidate->value("etl_id", Json())},
        {"subject_id", candidate->value("subject_id", Json())},
        {"enabled", true},
        {"order", 99},
        {"chart_type", py::truthy(chart_type) ? chart_type : Json("bar")},
        {"metric_spec", spec},
        {"x_column", text_or_empty(meta, "x_column")},
        {"y_column", text_or_empty(meta, "y_column")},
        {"interaction_key_column", key_column},
        {"supports_cross_filter", meta.contains("supports_cross_filter") ? meta["supports_cross_filter"]
                                                                         : Json(py::truthy(key_column))},
        {"recommended_hierarchy", meta.contains("recommended_hierarchy") ? meta["recommended_hierarchy"] : Json::array()},
        {"created_at", created_at},
    };
    // Two widgets naming the same candidate each get their own record and number, because the
    // counter advances per widget and not per candidate.
    widget["data-chart-id"] = "system_" + std::to_string(next_id);
    if (py::truthy(record["x_column"])) widget["data-x-column"] = record["x_column"];
    // A recommended hierarchy overrides whatever repair_hierarchy wrote earlier; without one, that
    // earlier result stands.
    if (py::truthy(record["recommended_hierarchy"])) {
      widget["data-chart-is-hierarchy"] = "true";
      widget["data-chart-hierarchy"] = attribute_json(record["recommended_hierarchy"]);
    }
    ++next_id;
    // The record is moved away here, so all reads of it must come before. Both lists grow
    // together: entry k of chart_widgets is the position of the widget showing entry k of
    // charts_to_save.
    out.charts_to_save.push_back(std::move(record));
    out.chart_widgets.push_back(idx);
  }
  return out;
}

}  // namespace vx::ai::wizard
