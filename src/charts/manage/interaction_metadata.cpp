// Chart interaction metadata: axes and interaction key from the metric spec, the hierarchy
// compatibility test and the dataset's inferred hierarchy.
#include "charts/manage/interaction_metadata.h"

#include "app/foundation/failure_text.h"
#include "charts/common/family.h"
#include "data/semantic/semantic_model.h"
#include "charts/spec/metric_spec.h"
#include "data/columns/columns_data.h"
#include "data/columns/hierarchy.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

#include <array>
#include <exception>
#include <set>

namespace vx::charts {

namespace {

// The form in which column names are compared. Both sides of a comparison must go through it, so
// that "Region" and "region" count as the same column.
std::string key_form(const Json& value) { return py::lower(_safe_text(value)); }

using json::member_or_null;

// Decides whether a stored hierarchy that does not suit the chart may be replaced by an inferred
// one. Expects a name as returned by family(); gauge and distribution are not in the set.
bool is_drill_friendly(const std::string& family_name) {
  static const std::set<std::string> kFamilies = {"bar",     "line",   "area",      "pie",      "scatter", "bubble",
                                                  "heatmap", "funnel", "waterfall", "treemap",  "sunburst",
                                                  "hierarchy"};
  return kFamilies.count(family_name) > 0;
}

}  // namespace

std::string column_family(const Json& name) {
  const std::string key = key_form(name);
  if (key.empty()) return "";
  if (key.rfind("std_", 0) == 0) return "std";
  // Without an underscore find gives npos and the whole name is the family: "region_name" and
  // "region" both give "region". A name starting with "_" gives "", which the sanitizer does not
  // accept as a match.
  return key.substr(0, key.find('_'));
}

bool is_date_like(const std::string& name) {
  const std::string lowered = py::lower(name);
  // The words match anywhere in the name, so "order_date" is date-like through "date" and
  // "runtime" through "time".
  for (const char* word : {"date", "year", "month", "day", "quarter", "time"})
    if (lowered.find(word) != std::string::npos) return true;
  return false;
}

Json _build_edited_interaction_metadata(const web::MultiDict& form, const Json& stored, const Json& etl_id,
                                        const Json& metric_spec) {
  auto axis = [&](const char* key) -> Json {
    // Presence decides, not content: a field posted blank wins over the stored axis. The blank
    // then lets _build_interaction_metadata take the axis from the metric spec.
    if (form.contains(key)) return form.get(key);
    const Json& kept = member_or_null(stored, key);
    return kept.is_null() ? Json("") : kept;
  };
  // No inference function is passed, so the default that reads the dataset's columns applies if
  // the stored hierarchy is empty or does not fit.
  return _build_interaction_metadata({.etl_id = etl_id,
                                      .x_column = axis("x_column"),
                                      .y_column = axis("y_column"),
                                      .existing_hierarchy = member_or_null(stored, "recommended_hierarchy"),
                                      .metric_spec = metric_spec});
}

// Accepts or rejects the list as a whole, judged by its first level; deeper levels are not looked
// at. The tests run from strict to loose: same column, same family, both date-like.
Json _sanitize_recommended_hierarchy(const Json& recommended_hierarchy, const Json& interaction_key_col,
                                     const Json& x_col) {
  if (!recommended_hierarchy.is_array() || recommended_hierarchy.empty()) return Json::array();
  const std::string key = key_form(interaction_key_col);
  const std::string xkey = key_form(x_col);
  const Json& first = recommended_hierarchy.front();
  const std::string first_col = key_form(member_or_null(first, "column"));

  // The key takes precedence, and the x column counts when there is no key. With neither, the
  // reference is empty, no test below can succeed and the list is rejected.
  const std::string& reference = key.empty() ? xkey : key;
  if (!key.empty() && first_col == key) return recommended_hierarchy;
  if (key.empty() && !xkey.empty() && first_col == xkey) return recommended_hierarchy;
  // For example, the key "region_name" accepts a first level on "region_code", since both have the
  // family "region".
  const std::string ref_family = column_family(Json(reference));
  if (!ref_family.empty() && ref_family == column_family(Json(first_col))) return recommended_hierarchy;
  // Catches date columns of different families: "order_date" and "sale_month" have the families
  // "order" and "sale", yet both are date-like.
  if (is_date_like(reference) && is_date_like(first_col)) return recommended_hierarchy;

  vx::log::print("[ChartMeta] Incompatible hierarchy ignored. interaction_key=" + py::str(interaction_key_col) +
                 ", x=" + py::str(x_col) + ", hierarchy_first=" + first_col);
  return Json::array();
}

Json _infer_recommended_hierarchy_for_etl(const Json& etl_id) {
  if (!py::truthy(etl_id)) return Json::array();
  try {
    const Json data = vx::dashboards::get_etl_columns_data(vx::dashboards::local_column_sources(), etl_id);
    const Json& columns_data = member_or_null(data, "columns_data");
    Json levels = vx::dashboards::infer_hierarchy_from_columns(columns_data.is_null() ? Json::array() : columns_data);
    return levels.is_array() ? levels : Json::array();
  } catch (...) {
    // The failure is logged and swallowed, so a chart whose dataset cannot be read still gets its
    // axes and key, just without a hierarchy.
    vx::log::print("[ChartMeta] Hierarchy inference failed for etl=" + py::str(etl_id) + ": " +
                   foundation::failure_message(std::current_exception(), "unknown error"));
    return Json::array();
  }
}

// Settles the axes, derives the interaction key from them, then picks a hierarchy that suits the
// key. The order matters, because the sanitizer judges the levels by the final key and x column.
Json _build_interaction_metadata(const InteractionInputs& in, const HierarchyInference& infer_fn) {
  // An empty std::function tests false, so the default argument {} selects the inference from the
  // dataset's columns.
  const HierarchyInference infer = infer_fn ? infer_fn : HierarchyInference(&_infer_recommended_hierarchy_for_etl);
  const bool has_spec = in.metric_spec.is_object();
  Json spec;
  if (has_spec) spec = normalize_metric_spec(in.metric_spec);

  std::string x_col = _safe_text(in.x_column);
  std::string y_col = _safe_text(in.y_column);
  std::string key;
  std::string chart_family;
  if (has_spec) {
    chart_family = family(Json(_safe_text(member_or_null(spec, "chart_family"))));
    const Json& measures = member_or_null(spec, "measures");
    // A static object gives `first` something lasting to refer to when there are no measures; its
    // label and column then read as empty.
    static const Json empty_record = Json::object();
    const Json& first = measures.is_array() && !measures.empty() ? measures.front() : empty_record;
    const std::string first_label = _safe_text(member_or_null(first, "label"));
    const std::string first_column = _safe_text(member_or_null(first, "column"));
    if (x_col.empty()) x_col = _safe_text(member_or_null(spec, "x_dimension"));
    // A gauge loses its x column even when the caller supplied one, so its key can come from the
    // breakout dimension alone.
    if (chart_family == "gauge") {
      x_col.clear();
    } else if (chart_family == "distribution" && x_col.empty() && !first_column.empty() && first_column != "*") {
      // A distribution without an x column is laid out along its first measure's column. "*" is
      // excluded because it names no column.
      x_col = first_column;
    }
    // Falls back from the measure's label to its column and then to a fixed name: {"column":
    // "amount"} gives "amount", while {"column": "*"} gives "metric_value".
    if (y_col.empty()) {
      if (!first_label.empty()) {
        y_col = first_label;
      } else if (!first_column.empty() && first_column != "*") {
        y_col = first_column;
      } else {
        y_col = "metric_value";
      }
    }
    // The key is set inside the metric spec branch. Without a spec it stays empty even if x_column
    // is known, so the chart does not cross-filter and its hierarchy is judged by the x column.
    key = !x_col.empty() ? x_col : _safe_text(member_or_null(spec, "breakout_dimension"));
  }

  const bool from_existing = in.existing_hierarchy.is_array() && !in.existing_hierarchy.empty();
  const bool has_etl = py::truthy(in.etl_id);
  // A stored hierarchy is tried first, and inference is skipped while there is one, which saves
  // reading the dataset.
  Json candidate = from_existing ? in.existing_hierarchy : (has_etl ? infer(in.etl_id) : Json::array());
  Json hierarchy = _sanitize_recommended_hierarchy(candidate, key, x_col);
  // Second attempt, for a stored list that was rejected. With the key "region_name" and stored
  // levels starting at "city", the dataset is inferred anew and kept if it starts at, say,
  // "region_code". An inferred list that was rejected is not tried again.
  if (from_existing && hierarchy.empty() && has_spec && has_etl && is_drill_friendly(chart_family))
    hierarchy = _sanitize_recommended_hierarchy(infer(in.etl_id), key, x_col);

  const bool cross = !key.empty();
  return {{"x_column", x_col},
          {"y_column", y_col},
          {"interaction_key_column", key},
          {"supports_cross_filter", cross},
          {"recommended_hierarchy", std::move(hierarchy)}};
}

}  // namespace vx::charts
