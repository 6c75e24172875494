// Column validation of a metric spec against its store table.
#include "charts/sql/column_validation.h"

#include "charts/spec/metric_spec.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/legacy_form.h"
#include "charts/sql/query_dimension.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <set>

namespace vx::charts {

namespace {

// The compared form of a name: trimmed, lower-cased; "" for an empty value.
std::string norm(const Json& v) { return norm_lower(v); }

std::string not_found(std::string_view what, const Json& stored) {
  return std::string(what) + " '" + py::str(stored) + "' not found";
}

}  // namespace

// The builder logs a returned text and throws it as InvalidChartSpecError, so the order of the
// checks decides which message a chart with several bad columns gets.
std::optional<std::string> _metric_sql_validate_columns(const Json& metric_spec, const Json& chart_config,
                                                        std::string_view family_name,
                                                        const std::vector<std::string>& available_cols,
                                                        const Json& next_col, const Json& next_op,
                                                        const Json& normalized_metric_spec) {
  const LegacySpecView legacy = _coerce_metric_spec_legacy(metric_spec);
  // The canonical form is only read by the scatter checks at the end; without a normalized spec it
  // is derived from the legacy view.
  const Json& canonical_source = !is_empty(normalized_metric_spec) ? normalized_metric_spec : *legacy;
  const Json canonical = canonical_source.is_object() ? normalize_metric_spec(canonical_source) : Json::object();

  // The set answers lookups, while the list keeps table order for the dimension reader. Both hold
  // the compared form, so " Region" and "region" become one entry, and blank names are dropped.
  std::set<std::string> available;
  std::vector<std::string> available_list;
  for (const std::string& c : available_cols) {
    std::string key = py::lower(py::strip(c));
    if (key.empty()) continue;
    if (available.insert(key).second) available_list.push_back(std::move(key));
  }
  // The builder passes an empty list for a table it cannot describe, so such a chart is refused
  // here, before a column is blamed.
  if (available.empty()) return "No columns available for SQL-first validation";
  // Expects a name already passed through norm: "Region" would count as missing even where
  // "region" is stored.
  auto missing = [&](const std::string& name) { return !available.contains(name); };

  const auto dim = _metric_sql_dimension_for_chart(*legacy, chart_config, family_name, next_col, next_op,
                                                   available_list);
  if (!dim) return std::nullopt;

  const std::string dim_col = norm(field(*dim, "column"));
  if (!dim_col.empty() && missing(dim_col)) return not_found("Dimension column", field(*dim, "column"));

  const bool series_family =
      family_name == "scatter" || family_name == "heatmap" || family_name == "line" || family_name == "area";
  const std::string series = norm(field(*legacy, "series_dim"));
  if (series_family && !series.empty() && series != dim_col && missing(series)) {
    return not_found("Series column", field(*legacy, "series_dim"));
  }

  const Json& measures = field(*legacy, "measures");
  if (measures.is_array() && !measures.empty()) {
    for (const Json& m : measures) {
      if (!m.is_object()) continue;
      const std::string column = norm(field(m, "column"));
      std::string agg = norm(field(m, "aggregation"));
      // The default only decides whether the column is checked: a measure without an aggregation
      // is no count, so its column must exist.
      if (agg.empty()) agg = "sum";
      if (column == "*" || agg == "count") continue;
      // An empty column fails too, since blank names never enter the set: column "" with "sum"
      // gives "Metric column '' not found".
      if (missing(column)) return not_found("Metric column", field(m, "column"));
    }
  } else {
    const std::string column = norm(field(*legacy, "metric_col"));
    std::string agg = norm(field(*legacy, "agg"));
    if (agg.empty()) agg = "sum";
    // Unlike in the list above, an empty column passes here; the default path queries "*" in its
    // place.
    if (!column.empty() && column != "*" && agg != "count" && missing(column)) {
      return not_found("Metric column", field(*legacy, "metric_col"));
    }
  }

  if (family_name == "scatter" && canonical.is_object()) {
    const std::string x_metric = norm(field(canonical, "x_metric"));
    const std::string label = norm(field(canonical, "label_dimension"));
    // An empty x metric is let through because scatter_x_metric can fall back to a numeric x
    // dimension.
    if (!x_metric.empty() && missing(x_metric)) return not_found("Scatter x metric column", field(canonical, "x_metric"));
    if (!label.empty() && missing(label)) {
      return not_found("Scatter label dimension", field(canonical, "label_dimension"));
    }
  }
  return std::nullopt;
}

}  // namespace vx::charts
