// Scatter and bubble charts from the store: one point per label value (metric comparison), per
// row (raw points, a repeatable sample of at most 5000), or per value of the x column with the
// second measure on x.
#include "charts/render/engine.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/build_context.h"
#include "data/store/store_query.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

namespace vx::charts {

namespace {

// Builds scatter and bubble charts by trying up to three store reads. With a label or breakout
// dimension, both metrics are aggregated per label, and that read alone decides the outcome.
// Without one, raw points are read first; if there are none, a usable second measure is aggregated
// per value of the x column. The reads share the build's merged filters, and their frames go
// through one render lambda that expects the columns x_metric_value and metric_value. When no rows
// are found, a skip record is logged and no chart is returned.
Json order_by_x() { return Json::array({Json::object({{"key", "x_metric_value"}, {"direction", "ASC"}})}); }

// The alias repeats the column name because the caller later passes that same name to render as
// the label column.
Json dimension(const std::string& column) {
  return Json::array({Json::object({{"column", column}, {"alias", column}, {"op", nullptr}})});
}

}  // namespace

// The x metric: the metric spec's own, else a numeric x dimension (by the store's type, the x role or an
// enabled identity line); "" when there is none.
std::string scatter_x_metric(const MetricSqlBuild& b) {
  const Json& spec = b.normalized_metric_spec;
  std::string x_metric = _norm_text(field(spec, "x_metric"));
  // An explicit x_metric is returned without a type check; the numeric tests below apply only to
  // x_dimension.
  if (!x_metric.empty()) return x_metric;
  const std::string x_dim = _norm_text(field(spec, "x_dimension"));
  const Json& identity = field(field(spec, "presentation"), "identity_line");
  const bool identity_on = identity.is_object() && py::truthy(field(identity, "enabled"));
  // One of the three signs is enough. A column the store does not hold as numeric is still
  // accepted when x_role says "numeric" or the identity line is on.
  if (!x_dim.empty() &&
      (b.is_numeric_column(Json(x_dim)) || norm_lower(field(spec, "x_role")) == "numeric" || identity_on))
    return x_dim;
  return "";
}

// The build must carry at least one measure, since the first is taken without a check.
ChartResult _metric_sql_scatter_chart(const MetricSqlBuild& b) {
  const Json& spec = b.normalized_metric_spec;
  const std::string x_metric = scatter_x_metric(b);
  std::string label = _norm_text(field(spec, "label_dimension"));
  // The breakout dimension stands in for a missing label, and either one selects the grouped read
  // instead of raw points.
  if (label.empty()) label = _norm_text(field(spec, "breakout_dimension"));
  const Json& first = b.measures.front();
  const std::string y_column = _norm_text(field(first, "column"));
  const std::string y_agg = is_empty(field(first, "aggregation")) ? "avg" : norm_lower(field(first, "aggregation"));
  // The x aggregation follows y when unset: a measure with "sum" and no x_aggregation gives "sum"
  // on both axes, and with neither set both use "avg".
  const std::string x_agg = is_empty(field(spec, "x_aggregation")) ? y_agg : norm_lower(field(spec, "x_aggregation"));

  const bool bubble = b.family_name == "bubble";
  // The render lambda captures these options by reference and fills in label_col itself, so they
  // have to be declared before it and stay alive while it is used.
  RenderOptions options;
  options.style = mapping_or_empty(field(b.metric_spec, "style"));
  options.presentation = mapping_or_empty(field(b.metric_spec, "presentation"));
  // A bubble plots the x value across and the measure up (and as its size), one trace per label.
  const auto render = [&](const frame::Frame& df, const std::string& label_col) -> ChartResult {
    ChartResult result;
    // The two branches pass the label differently. A bubble takes it as the dimension argument
    // with both metrics listed, x first; other families take x_metric_value as the dimension and
    // find the label in the options.
    if (bubble) {
      result = render_chart_from_metric_spec(b.metric_spec, &df, "bubble", label_col, {"x_metric_value", "metric_value"},
                                             options);
    } else {
      options.label_col = label_col;
      result = render_chart_from_metric_spec(b.metric_spec, &df, b.family_name, "x_metric_value", {"metric_value"},
                                             options);
    }
    // The result names the frame's alias rather than the store column, because the alias is what
    // the rendered data holds.
    if (result) result->y_column = "metric_value";
    return result;
  };

  if (!label.empty()) {
    // Without a y column the chart counts rows per label: "*" is paired with "count" below,
    // whatever aggregation the measure names.
    const std::string y = y_column.empty() ? "*" : y_column;
    const frame::Frame df = store::get_grouped_metrics_dataframe(
        b.table(), {.dimensions = dimension(label),
                    .metrics = Json::array({Json::object({{"column", x_metric}, {"agg", x_agg}, {"alias", "x_metric_value"}}),
                                            Json::object({{"column", y}, {"agg", y == "*" ? "count" : y_agg},
                                                          {"alias", "metric_value"}})}),
                    .filters = b.merged_filters,
                    .drill_filters = b.merged_drill_filters,
                    .order_by = order_by_x(),
                    .limit = nullptr});
    // An empty grouped result ends the build here; the raw points are not tried as a substitute.
    if (df.num_rows() == 0) {
      b.log("empty_scatter_metric_compare",
            {{"x_metric", x_metric}, {"y_metric", y_column}, {"label_dimension", label}});
      return std::nullopt;
    }
    return render(df, label);
  }

  const frame::Frame points = store::get_scatter_points_dataframe(b.table(), {.x_column = x_metric,
                                                                              .y_column = y_column,
                                                                              .label_column = nullptr,
                                                                              .filters = b.merged_filters,
                                                                              .drill_filters = b.merged_drill_filters,
                                                                              .limit = 5000});
  // Raw points carry no label column, so render receives an empty name.
  if (points.num_rows() > 0) return render(points, "");

  // Reached only when the raw read returned no rows. Here the x metric becomes the grouping
  // column, the second measure supplies the x value and the first measure keeps the y value.
  if (b.measures.size() >= 2 && b.measures[1].is_object()) {
    const Json& second = b.measures[1];
    const std::string x_column = _norm_text(field(second, "column"));
    // A row count cannot serve as the x value here, so "*" is passed over like a missing column.
    if (!x_column.empty() && x_column != "*") {
      const std::string agg = is_empty(field(second, "aggregation")) ? "sum" : norm_lower(field(second, "aggregation"));
      const frame::Frame df = store::get_grouped_metrics_dataframe(
          b.table(), {.dimensions = dimension(x_metric),
                      .metrics = Json::array({Json::object({{"column", x_column}, {"agg", agg}, {"alias", "x_metric_value"}}),
                                              Json::object({{"column", y_column}, {"agg", y_agg}, {"alias", "metric_value"}})}),
                      .filters = b.merged_filters,
                      .drill_filters = b.merged_drill_filters,
                      .order_by = order_by_x(),
                      .limit = nullptr});
      // The grouping column doubles as the label, so a point can be traced back to its x column
      // value.
      if (df.num_rows() > 0) return render(df, x_metric);
    }
  }
  // A missing second measure, an unusable column and an empty fallback read all end in this same
  // record.
  b.log("empty_scatter_raw_points", {{"x_metric", x_metric}, {"y_metric", y_column}});
  return std::nullopt;
}

}  // namespace vx::charts
