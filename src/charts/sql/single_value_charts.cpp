// Charts without a dimension: a bar, funnel or pie chart of one total, and a distribution chart
// of a column's raw values.
#include "app/foundation/failure_text.h"
#include "charts/render/engine.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/build_context.h"
#include "data/store/store_query.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::charts {

// Draws charts that need no grouping column, from either one aggregated total or the raw values of
// one column. Both functions take the measure from "metric_col", read the store under the merged
// filters and pass a frame to render_chart_from_metric_spec. An exception from the store read
// becomes a skip record and an empty result, while one from the rendering step passes to the
// caller.
ChartResult _metric_sql_single_value_chart(const MetricSqlBuild& b) {
  const Json& spec = b.metric_spec;
  const std::string measure_col = _norm_text(field(spec, "metric_col"));
  const Json& raw_agg = field(spec, "agg");
  // The name is trimmed and lowercased, so " AVG " reads as "avg"; an empty setting means "sum".
  const std::string agg = is_empty(raw_agg) ? std::string("sum") : py::lower(py::strip(py::str(raw_agg)));
  // The label falls back in steps: a filled "y_column", then the measure column, then a fixed
  // word, so the bar has a name even when the spec gives none.
  const Json& label_source = first_non_empty(spec, {"y_column"});
  const std::string label = !label_source.is_null() ? _norm_text(label_source)
                            : !measure_col.empty()   ? measure_col
                                                     : std::string("Değer");

  Json value;
  try {
    // A measure of "*" is counted whatever aggregation the spec names, since "*" stands for rows
    // and not for a column with values to add up.
    value = store::get_aggregated_value(b.table(), {.operation = measure_col == "*" ? std::string("count") : agg,
                                                    .column = measure_col.empty() ? std::string("*") : measure_col,
                                                    .filters = b.merged_filters,
                                                    .drill_filters = b.merged_drill_filters});
  } catch (const std::exception&) {
    // A total that could not be computed is not drawn as a zero bar.
    b.log("grouped_metrics_exception",
          {{"family", b.family_name}, {"error", foundation::failure_message(std::current_exception())}});
    return std::nullopt;
  }

  // The total becomes a frame of one row, so the ordinary renderer can draw it. The two column
  // names must match those passed to the render call below.
  const frame::Frame df = frame::Frame::from_columns(
      {{"metric_name", frame::Column::strings({label})}, {"metric_value", frame::Column::float64({aggregate_number(value)})}});
  RenderOptions options;
  options.style = mapping_or_empty(field(spec, "style"));
  // The family is fixed to "bar" rather than taken from the build, so a funnel or pie of one total
  // also comes out as a single bar.
  ChartResult result = render_chart_from_metric_spec(spec, &df, "bar", "metric_name", {"metric_value"}, options);
  if (result) result->y_column = "metric_value";
  return result;
}

// Leaves binning or density to the renderer: the store returns plain values and no aggregation
// from the spec is applied.
ChartResult _metric_sql_distribution_chart(const MetricSqlBuild& b) {
  const Json& spec = b.metric_spec;
  const std::string column = _norm_text(field(spec, "metric_col"));
  if (column.empty()) {
    b.log("distribution_no_column", {{"family", b.family_name}});
    return std::nullopt;
  }

  frame::Frame points;
  try {
    // The point read takes an x and a y column, so the same column is given for both; only one of
    // them is rendered. At most 10000 rows are requested.
    points = store::get_scatter_points_dataframe(b.table(), {.x_column = column,
                                                             .y_column = column,
                                                             .label_column = nullptr,
                                                             .filters = b.merged_filters,
                                                             .drill_filters = b.merged_drill_filters,
                                                             .limit = 10000});
  } catch (const std::exception&) {
    b.log("distribution_raw_query_failed", {{"error", foundation::failure_message(std::current_exception())}});
    return std::nullopt;
  }
  if (points.empty()) return std::nullopt;

  // Uses the alias when the frame has it and the column's own name otherwise. The chosen name
  // serves as both dimension and value, as a distribution has just one column.
  const std::string render_col = points.has_column("x_metric_value") ? std::string("x_metric_value") : column;
  RenderOptions options;
  options.style = mapping_or_empty(field(spec, "style"));
  options.presentation = mapping_or_empty(field(spec, "presentation"));
  return render_chart_from_metric_spec(spec, &points, b.family_name, render_col, {render_col}, options);
}

}  // namespace vx::charts
