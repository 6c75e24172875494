// The path most charts take: one grouped aggregate query by the primary dimension (and, for
// some families, a series dimension), then the render engine.
#include "charts/render/engine.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/build_context.h"
#include "app/foundation/failure_text.h"
#include "data/store/store_query.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/whole_number.h"

#include <algorithm>
#include <set>

namespace vx::charts {

namespace {

// top_n as a whole number clamped to 1..50; 15 when absent or unreadable (null, "", "7.5").
std::int64_t clamped_top_n(const Json& spec) {
  if (!spec.is_object() || !spec.contains("top_n")) return 15;
  try {
    return std::clamp<std::int64_t>(py::int_of(spec["top_n"]), 1, 50);
  } catch (const py::Error&) {
    return 15;
  }
}

bool series_family(std::string_view f) {
  return f == "bar" || f == "line" || f == "area" || f == "scatter" || f == "heatmap" || f == "treemap_sunburst";
}

Json order_key(const Json& key, std::string_view direction) {
  return Json::object({{"key", key}, {"direction", direction}});
}

// The store labels a timestamp column's own values "2024-01-31 08:30:00"; a chart writes
// date-times in ISO 8601, date and time joined by "T".
void iso_timestamp_labels(frame::Frame& df, const std::string& column) {
  const auto pos = df.find(column);
  if (!pos || df.column_at(*pos).type() != frame::Type::string) return;
  const frame::Column& labels = df.column_at(*pos);
  std::vector<std::string> texts(labels.size());
  std::vector<frame::NullKind> nulls;
  bool changed = false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels.is_null(i)) {
      if (nulls.empty()) nulls.assign(labels.size(), frame::NullKind{});
      nulls[i] = labels.null_kind(i);
      continue;
    }
    texts[i] = std::string(labels.str(i));
    if (texts[i].size() >= 19 && texts[i][10] == ' ' && texts[i][4] == '-' && texts[i][13] == ':') {
      texts[i][10] = 'T';
      changed = true;
    }
  }
  if (!changed) return;
  frame::StringArena arena;
  for (const std::string& t : texts) arena.push_back(t);
  df.set_column_at(*pos, frame::Column::string(std::move(arena), std::move(nulls)));
}

// Groups a top-N chart reads to count them; a column with more is counted by its own query.
constexpr std::int64_t kCountedGroups = 10000;

}  // namespace

ChartResult _metric_sql_default_chart(const MetricSqlBuild& b, const QueryDimension& dim_primary) {
  const Json& spec = b.metric_spec;
  const std::string& family = b.family_name;

  const std::string series = _norm_text(field(spec, "series_dim"));
  const std::string metric_col = _norm_text(field(spec, "metric_col"));
  const Json& raw_agg = field(spec, "agg");
  const std::string agg = is_empty(raw_agg) ? std::string("mean") : py::lower(py::strip(py::str(raw_agg)));
  const std::int64_t top_n = clamped_top_n(spec);
  const std::string sort_direction = norm_lower(field(spec, "sort_direction")) == "asc" ? "ASC" : "DESC";

  Json dimensions = Json::array({dim_primary});
  const Json& primary_column = field(dim_primary, "column");
  const bool primary_is_series = primary_column.is_string() && primary_column.get_ref<const std::string&>() == series;
  if (!series.empty() && !primary_is_series && series_family(family)) {
    dimensions.push_back(Json::object({{"column", series}, {"alias", series}, {"op", nullptr}}));
  }
  const bool two_dims = dimensions.size() == 2;
  const Json& primary_alias = field(dim_primary, "alias");

  Json metrics = Json::array(
      {Json::object({{"column", metric_col.empty() ? std::string("*") : metric_col}, {"agg", agg}, {"alias", "metric_value"}})});

  Json order_by = Json::array();
  Json limit = nullptr;
  if (family == "bar" && b.x_is_time) {
    // Time buckets in time order, every one of them.
    order_by.push_back(order_key(primary_alias, "ASC"));
    if (two_dims) order_by.push_back(order_key(dimensions[1]["alias"], "ASC"));
  } else if (family == "bar" || family == "pie" || family == "funnel") {
    order_by.push_back(order_key("metric_value", sort_direction));
    // Every group up to a bound comes back, so that a cut can say how many it left out; the
    // top_n are kept below.
    if (!two_dims) limit = kCountedGroups;
  } else if (family == "line" || family == "area" || family == "scatter" || family == "heatmap") {
    order_by.push_back(order_key(primary_alias, "ASC"));
    if (two_dims) order_by.push_back(order_key(dimensions[1]["alias"], "ASC"));
  } else if (family == "treemap_sunburst") {
    order_by.push_back(order_key("metric_value", "DESC"));
    limit = 200;
  } else if (family == "waterfall") {
    order_by.push_back(order_key(primary_alias, "ASC"));
  }

  if (family == "map_scatter") {
    // The table's columns as the build read them (the grouped query reads the same metadata).
    std::set<std::string> columns;
    for (const std::string& c : b.available_cols) columns.insert(py::lower(c));
    for (const char* coord : {"std_lat", "std_lon"}) {
      if (columns.contains(coord)) {
        metrics.push_back(Json::object({{"column", coord}, {"agg", "max"}, {"alias", coord}}));
      }
    }
  }

  frame::Frame df;
  try {
    df = store::get_grouped_metrics_dataframe(b.table(), {.dimensions = dimensions,
                                                          .metrics = metrics,
                                                          .filters = b.merged_filters,
                                                          .drill_filters = b.merged_drill_filters,
                                                          .order_by = order_by,
                                                          .limit = limit});
  } catch (...) {
    b.log("grouped_metrics_exception", {{"family", family},
                                        {"error", foundation::failure_message(std::current_exception())},
                                        {"dimensions", dimensions},
                                        {"metrics", metrics}});
    throw;
  }
  if (df.num_rows() == 0) {
    b.log("empty_sql_result", {{"family", family},
                               {"dimensions", dimensions},
                               {"metrics", metrics},
                               {"filters", b.merged_filters},
                               {"drill_filters", b.merged_drill_filters}});
    return std::nullopt;
  }

  if (const auto pos = df.find("metric_value")) {
    const frame::Column& values = df.column_at(*pos);
    if (values.has_nulls()) {
      std::vector<std::uint8_t> keep = values.null_mask();
      for (auto& k : keep) k = !k;
      df = df.filter(keep);
      if (df.num_rows() == 0) {
        b.log("all_null_metrics", {{"family", family}, {"metric_col", metric_col}});
        return std::nullopt;
      }
    }
  }

  // The top-N cut, and how many categories it left out.
  std::int64_t total_groups = 0;
  if (limit == kCountedGroups && static_cast<std::int64_t>(df.num_rows()) > top_n) {
    total_groups = static_cast<std::int64_t>(df.num_rows());
    if (total_groups >= kCountedGroups && field(dim_primary, "op").is_null() && primary_column.is_string()) {
      const Json counted = store::get_aggregated_value(b.table(), {.operation = "count_distinct",
                                                                   .column = primary_column,
                                                                   .filters = b.merged_filters,
                                                                   .drill_filters = b.merged_drill_filters});
      if (counted.is_number_integer()) total_groups = std::max(total_groups, counted.get<std::int64_t>());
    }
    df = df.head(top_n);
  }

  if (field(dim_primary, "op").is_null() && primary_column.is_string()) {
    const auto type = b.available_type_map.find(py::lower(py::strip(primary_column.get<std::string>())));
    if (type != b.available_type_map.end() && type->second.find("timestamp") != std::string::npos)
      iso_timestamp_labels(df, py::str(primary_alias));
  }

  RenderOptions options;
  options.style = mapping_or_empty(field(spec, "style"));
  options.presentation = mapping_or_empty(field(spec, "presentation"));
  if (two_dims) {
    options.series_col = py::str(dimensions[1]["alias"]);
    options.y_col = options.series_col;
  }
  options.top_n = top_n;
  options.point_budget = PointBudget();  // every answer of a store chart caps its figure to it
  options.hover_copies_apart = b.hover_copies_apart;
  if (family == "map_scatter") {
    if (df.has_column("std_lat")) options.lat_col = "std_lat";
    if (df.has_column("std_lon")) options.lon_col = "std_lon";
  }
  ChartResult result =
      render_chart_from_metric_spec(spec, &df, family, py::str(primary_alias), {"metric_value"}, options);
  if (!result) {
    b.log("renderer_returned_none", {{"family", family}});
    return std::nullopt;
  }
  // The hover label names the period a bucket stands for, as the axis does: a month as a month
  // ("Haz 2023", not the US-ordered day "Haz 1, 2023"), a day with its day first.
  const Json& grain = field(dim_primary, "op");
  if ((grain == "year-month" || grain == "date") && (family == "line" || family == "area" || family == "bar")) {
    const Json& xaxis = result->figure.layout().value("xaxis", Json::object());
    if (!xaxis.is_object() || !xaxis.contains("hoverformat"))
      result->figure.update_xaxes({{"hoverformat", grain == "date" ? "%-d %b %Y" : "%b %Y"}});
  }
  result->y_column = "metric_value";
  result->x_dimension = b.x_dimension;
  if (total_groups > top_n) {
    result->categories_shown = top_n;
    result->categories_total = total_groups;
  }
  return result;
}

}  // namespace vx::charts
