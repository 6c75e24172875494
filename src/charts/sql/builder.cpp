// The store chart builder's entry: the common preparation of every chart (metric spec checks,
// family, canonical form and first-measure projection, schema, column validation, filter merge,
// column types) and the dispatch to the family paths.
#include "charts/common/family.h"
#include "charts/spec/metric_spec.h"
#include "charts/spec/projection.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/build_context.h"
#include "charts/sql/column_validation.h"
#include "charts/sql/metric_sql.h"
#include "charts/sql/runtime_filters.h"
#include "data/store/catalogue.h"
#include "data/store/query_building.h"
#include "data/store/store_connection.h"
#include "platform/log/setup.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/whole_number.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vx::charts {

namespace {

template <std::size_t N>
bool member(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

constexpr std::array<std::string_view, 21> kAcceptedFamilies = {
    "waterfall", "heatmap", "distribution", "map_choropleth", "funnel", "treemap_sunburst", "gauge",
    "radar",     "area",    "treemap",      "box",            "sunburst", "pie",            "violin",
    "scatter",   "map_scatter", "bar",      "bubble",         "line",   "combo",            "histogram"};
constexpr std::array<std::string_view, 4> kSingleMeasureOnly = {"gauge", "distribution", "map_scatter",
                                                                "map_choropleth"};
constexpr std::array<std::string_view, 5> kFirstMeasure = {"waterfall", "treemap_sunburst", "heatmap", "treemap",
                                                           "sunburst"};
constexpr std::array<std::string_view, 8> kMultiMeasure = {"pie",     "bar",    "radar",  "area",
                                                           "scatter", "funnel", "bubble", "line"};
constexpr std::array<std::string_view, 3> kSingleValue = {"funnel", "pie", "bar"};
constexpr std::array<std::string_view, 4> kDistribution = {"distribution", "violin", "histogram", "box"};

constexpr std::array<std::string_view, 6> kNumericTypeWords = {"int", "double", "float", "decimal", "numeric", "real"};

// Whether the scatter and bubble path would take the chart: it has an x metric (its own, or a
// numeric x dimension), a measure, and a label dimension or a y column that is not a row count.
bool scatter_path_takes(const MetricSqlBuild& b) {
  const Json& spec = b.normalized_metric_spec;
  const std::string x_metric = scatter_x_metric(b);
  if (x_metric.empty() || !b.measures.is_array() || b.measures.empty()) return false;
  std::string label = _norm_text(field(spec, "label_dimension"));
  if (label.empty()) label = _norm_text(field(spec, "breakout_dimension"));
  const std::string y_column = _norm_text(field(b.measures.front(), "column"));
  return !(label.empty() && (y_column.empty() || y_column == "*"));
}

// The table's columns and types, in table order. Read from the store's column metadata, whose
// cache the writers keep current and which the store queries of this build read too; a table
// that cannot be described that way is asked for through get_table_schema_info, which prints
// the store's own failure line and answers nothing.
std::optional<store::TableSchemaInfo> table_schema(std::optional<std::string_view> table_name) {
  try {
    const store::ColumnMetadata meta = store::_get_table_column_metadata(*store::get_connection(), table_name);
    if (!meta.valid_cols.empty()) {
      store::TableSchemaInfo info;
      for (const std::string& lower : meta.valid_cols) {
        info.columns.push_back(meta.col_map.at(lower));
        info.types.push_back(meta.col_types.at(lower));
      }
      return info;
    }
  } catch (const std::exception&) {
  }
  return store::get_table_schema_info(table_name);
}

// The presentation keys the canonical form leaves out (orientation, opacity, bar gap, line
// dashes, axis-label compaction) copied from the stored metric spec into the projection the renderer
// reads, as a chart in the older form has them.
void carry_presentation_keys(const Json& stored, Json& projected) {
  if (!projected.is_object()) return;
  const Json& orientation = field(stored, "orientation");
  if (!is_empty(orientation)) projected["orientation"] = orientation;

  const Json& raw_presentation = field(stored, "presentation");
  if (raw_presentation.is_object()) {
    Json& presentation = projected["presentation"];
    if (!presentation.is_object()) presentation = Json::object();
    for (const char* key : {"orientation", "compact_axis_labels", "x_tick_angle"}) {
      const auto it = raw_presentation.find(key);
      if (it != raw_presentation.end() && !presentation.contains(key)) presentation[key] = *it;
    }
    // Label lengths and tick counts only as whole numbers: another value would fail the chart.
    for (const char* key : {"axis_label_max_length", "axis_label_max_ticks"}) {
      const auto it = raw_presentation.find(key);
      if (it == raw_presentation.end() || presentation.contains(key)) continue;
      try {
        presentation[key] = py::int_of(*it);
      } catch (const py::Error&) {
      }
    }
    // The lines the canonical form kept, with the dash and colour settings it dropped.
    for (const char* line : {"reference_line", "identity_line", "quadrants"}) {
      const Json& raw_line = field(raw_presentation, line);
      const auto kept = presentation.find(line);
      if (!raw_line.is_object() || kept == presentation.end() || !kept->is_object()) continue;
      for (auto it = raw_line.begin(); it != raw_line.end(); ++it)
        if (!kept->contains(it.key())) (*kept)[it.key()] = it.value();
    }
  }

  const Json& raw_style = field(stored, "style");
  if (raw_style.is_object()) {
    Json& style = projected["style"];
    if (!style.is_object()) style = Json::object();
    for (const char* key : {"opacity", "bargap", "line_width", "line_dash", "dash", "marker_size", "hole"}) {
      const auto it = raw_style.find(key);
      if (it != raw_style.end() && !style.contains(key)) style[key] = *it;
    }
  }
}

bool is_date_type(const MetricSqlBuild& b, const std::string& column) {
  const auto it = b.available_type_map.find(py::lower(py::strip(column)));
  return it != b.available_type_map.end() &&
         (it->second.find("date") != std::string::npos || it->second.find("timestamp") != std::string::npos);
}

// The grain operation a standardised date column stands for.
Json standardised_op(std::string_view column) {
  if (column == "std_date") return "date";
  if (column == "std_year") return "year";
  return nullptr;
}

}  // namespace

bool MetricSqlBuild::is_numeric_column(const Json& col_name) const {
  const auto it = available_type_map.find(norm_lower(col_name));
  if (it == available_type_map.end()) return false;
  return std::any_of(kNumericTypeWords.begin(), kNumericTypeWords.end(),
                     [&](std::string_view w) { return it->second.find(w) != std::string::npos; });
}

Json mapping_or_empty(const Json& value) { return value.is_object() ? value : Json::object(); }

double float_of(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return py::parse_float(value.get_ref<const std::string&>());
  throw py::TypeError("float() argument must be a string or a real number, not '" +
                      std::string(value.is_null() ? "NoneType" : value.is_array() ? "list" : "dict") + "'");
}

double aggregate_number(const Json& value) {
  if (value.is_null()) return 0.0;
  if (value.is_number_float() && std::isnan(value.get<double>())) return 0.0;
  return float_of(value);
}

ChartResult _build_metric_sql_chart_result(Json& chart_config, std::optional<std::string_view> table_name,
                                           const MetricSqlRequest& request) {
  if (!chart_config.is_object()) throw py::TypeError("chart_config must be a mapping");

  // 1-2. Identity of the chart and its skip logger; an earlier call's skip is forgotten.
  const Json& raw_id = field(chart_config, "id");
  Json chart_id = raw_id.is_null() ? Json("unknown") : raw_id;
  const Json& raw_title = first_non_empty(chart_config, {"title", "name"});
  std::string chart_title = raw_title.is_null() ? std::string() : py::str(raw_title);
  std::optional<std::string> table = table_name ? std::optional<std::string>(*table_name) : std::nullopt;
  MetricSqlBuild b(chart_config, chart_id, table, request.next_col, request.next_op,
                   SqlSkipLog(chart_config, chart_id, chart_title, table, request.next_col, request.next_op));
  b.log.clear();
  b.hover_copies_apart = request.hover_copies_apart;

  // 3. A metric spec and a table.
  const Json& raw_spec = field(chart_config, "metric_spec");
  if (!raw_spec.is_object() || !table_name || table_name->empty()) {
    b.log("missing_metric_spec_or_table", {{"has_metric_spec", raw_spec.is_object()}});
    return std::nullopt;
  }

  // 4. The family.
  const Json& family_source = first_non_empty(raw_spec, {"chart_family"});
  b.family_name = family(!family_source.is_null() ? family_source : first_non_empty(chart_config, {"chart_type"}));
  if (!member(kAcceptedFamilies, b.family_name)) {
    b.log("unsupported_family", {{"family", b.family_name.empty() ? std::string("unknown") : b.family_name}});
    return std::nullopt;
  }

  // 5-9. Canonical form and its measures.
  b.normalized_metric_spec = normalize_metric_spec(raw_spec);
  b.measures = b.normalized_metric_spec.is_object() ? field(b.normalized_metric_spec, "measures") : Json::array();
  if (!b.measures.is_array() || b.measures.empty()) {
    b.log("missing_measures");
    return std::nullopt;
  }
  b.is_multi_measure = b.measures.size() > 1;
  if (b.is_multi_measure && member(kSingleMeasureOnly, b.family_name)) {
    b.log(b.family_name + "_single_measure_only", {{"measure_count", b.measures.size()}});
    return std::nullopt;
  }
  if (b.is_multi_measure && member(kFirstMeasure, b.family_name)) {
    b.measures = Json::array({b.measures.front()});
    b.is_multi_measure = false;
  }
  if (b.family_name == "radar" && !b.is_multi_measure) {
    b.log("radar_requires_multiple_measures", {{"measure_count", b.measures.size()}});
    throw InvalidChartSpecError("radar_requires_multiple_measures");
  }

  // 10. The first measure in the single-measure form every path reads, with the stored
  // presentation keys.
  b.metric_spec = project_measure_to_legacy(b.normalized_metric_spec);
  carry_presentation_keys(raw_spec, b.metric_spec);
  if (b.metric_spec.is_object()) {
    const std::string label = _norm_text(field(b.measures.front(), "label"));
    if (!label.empty()) b.metric_spec["metric_label"] = label;
  }

  // 11. The table's columns; a table that cannot be described has none.
  const std::optional<store::TableSchemaInfo> schema = table_schema(table_name);
  if (schema) b.available_cols = schema->columns;

  // 12. Every column the queries will name must exist.
  if (const auto error = _metric_sql_validate_columns(b.metric_spec, chart_config, b.family_name, b.available_cols,
                                                      b.next_col, b.next_op, b.normalized_metric_spec)) {
    b.log("validation_failed", {{"family", b.family_name}, {"error", *error}});
    throw InvalidChartSpecError(*error);
  }

  // 13. The chart's own filters over the request's.
  const RuntimeFilters own = _metric_spec_runtime_filters(b.metric_spec);
  b.merged_filters = merge_runtime_filters(request.filters, own);
  b.merged_drill_filters = merge_runtime_drill_filters(request.drill_filters, own);
  const RuntimeFilters base_own =
      _metric_spec_runtime_filters(Json::object({{"filters", field(b.normalized_metric_spec, "base_filters")}}));
  b.base_filters = merge_runtime_filters(request.filters, base_own);
  b.base_drill_filters = merge_runtime_drill_filters(request.drill_filters, base_own);

  // 14. Column types for the numeric test.
  if (schema) {
    const std::size_t n = std::min(schema->columns.size(), schema->types.size());
    for (std::size_t i = 0; i < n; ++i) {
      std::string key = py::lower(py::strip(schema->columns[i]));
      if (key.empty()) continue;
      b.available_type_map[std::move(key)] = py::lower(py::strip(schema->types[i]));
    }
  }

  // 15. Dispatch.
  if (b.family_name == "gauge") return _metric_sql_gauge_chart(b);
  if (b.family_name == "combo") return _metric_sql_combo_chart(b);
  if ((b.family_name == "scatter" || b.family_name == "bubble") && scatter_path_takes(b)) {
    return _metric_sql_scatter_chart(b);
  }
  if (b.is_multi_measure && member(kMultiMeasure, b.family_name)) return _metric_sql_multi_measure_chart(b);

  // A bar over a date column is grouped by its grain like a line; one with an x dimension and a
  // breakout keeps the x dimension on the axis (the projection names only the breakout).
  const bool drill_step = py::truthy(b.next_col) && py::truthy(b.next_op);
  const std::string x_dimension = _norm_text(field(b.normalized_metric_spec, "x_dimension"));
  const std::string breakout = _norm_text(field(b.normalized_metric_spec, "breakout_dimension"));
  std::string dimension_family = b.family_name;
  if (b.family_name == "bar") {
    const std::string time_dim = _norm_text(field(b.metric_spec, "time_dim"));
    const std::string x_column = _norm_text(field(chart_config, "x_column"));
    // A date column, or a text column of dates whose grain the metric spec names itself.
    const std::string asked_grain = norm_lower(field(raw_spec, "time_grain"));
    const bool dated = is_date_type(b, time_dim) || (!asked_grain.empty() && asked_grain != "auto");
    if (!drill_step && !time_dim.empty() && (x_column.empty() || x_column == time_dim) && dated) {
      dimension_family = "line";
      b.x_is_time = true;
      b.metric_spec["x_role"] = "time";
    } else if (drill_step && is_time_grain(b.next_op)) {
      // A drill down to the periods of a date (a year's months, a month's days): in time order,
      // all of them.
      b.x_is_time = true;
      b.metric_spec["x_role"] = "time";
    }
    b.metric_spec["group_mode"] = field(b.normalized_metric_spec, "group_mode");
  }
  std::optional<QueryDimension> dim_primary = _metric_sql_dimension_for_chart(
      b.metric_spec, chart_config, dimension_family, b.next_col, b.next_op, b.available_cols);
  if (dim_primary && b.family_name == "bar" && !drill_step && !x_dimension.empty() && !breakout.empty() &&
      field(*dim_primary, "column") == breakout) {
    dim_primary = Json::object({{"column", x_dimension}, {"alias", x_dimension}, {"op", nullptr}});
  }
  if (dim_primary) {
    // What a click on the chart names: the column grouped by and its grain.
    Json column = field(*dim_primary, "column");
    Json op = field(*dim_primary, "op");
    const std::string time_dim = _norm_text(field(b.metric_spec, "time_dim"));
    if (op.is_null() && column.is_string() && column != time_dim && !standardised_op(py::str(column)).is_null() &&
        !time_dim.empty()) {
      op = standardised_op(py::str(column));
      column = time_dim;
    }
    b.x_dimension = Json::object({{"column", std::move(column)}, {"op", std::move(op)}});
  }
  if (!dim_primary) {
    if (member(kSingleValue, b.family_name)) return _metric_sql_single_value_chart(b);
    if (member(kDistribution, b.family_name)) return _metric_sql_distribution_chart(b);
    b.log("missing_primary_dimension", {{"family", b.family_name},
                                        {"x_column", field(chart_config, "x_column")},
                                        {"time_dim", field(b.metric_spec, "time_dim")},
                                        {"series_dim", field(b.metric_spec, "series_dim")}});
    return std::nullopt;
  }
  return _metric_sql_default_chart(b, *dim_primary);
}

}  // namespace vx::charts
