// Charts of several measures: one value series per measure along the chart's dimension, or
// without one, one total per measure (bars, funnels, pies).
#include "charts/render/engine.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/build_context.h"
#include "charts/sql/measure_configs.h"
#include "data/store/store_query.h"
#include "platform/frame/column.h"
#include "platform/py/str.h"

#include <cmath>

namespace vx::charts {

namespace {

// One measure's total under the shared filters and its own: a row count for "*", 0 for a null
// or NaN answer.
double measure_total(const MetricSqlBuild& b, const Json& c) {
  Json drill;
  // This call also fills `drill`, so it has to come before the query that reads it.
  const Json filters = combine_measure_filters(b, c, drill);
  const std::string& column = c["column"].get_ref<const std::string&>();
  const Json value = store::get_aggregated_value(b.table(), {.operation = column == "*" ? Json("count") : c["agg"],
                                                             .column = column.empty() ? "*" : column,
                                                             .filters = filters,
                                                             .drill_filters = drill});
  return aggregate_number(value);
}

// Runs one store query per measure, then lays the totals out in one of two shapes: a row per
// measure for bars, a column per measure for the other families. Store failures are not caught
// here. The configs must not be empty, and their labels must already be distinct.
ChartResult totals_chart(const MetricSqlBuild& b, const Json& configs) {
  RenderOptions options;
  options.style = mapping_or_empty(field(b.metric_spec, "style"));
  std::vector<std::string> labels;
  std::vector<double> totals;
  for (const Json& c : configs) {
    labels.push_back(c["label"].get<std::string>());
    totals.push_back(measure_total(b, c));
  }
  if (b.family_name == "bar") {
    // Totals of 10 for "Sales" and 4 for "Cost" become two rows, with the labels as categories on
    // the x axis and a single value column.
    const frame::Frame df = frame::Frame::from_columns(
        {{"metric_name", frame::Column::strings(labels)}, {"metric_value", frame::Column::float64(totals)}});
    options.presentation = mapping_or_empty(field(b.metric_spec, "presentation"));
    ChartResult result = render_chart_from_metric_spec(b.metric_spec, &df, "bar", "metric_name", {"metric_value"}, options);
    if (result) result->y_column = "metric_value";
    return result;
  }
  std::vector<std::pair<std::string, frame::Column>> columns;
  // The same totals become one row with the columns "Sales" = 10 and "Cost" = 4. The labels serve
  // as column names here, so a repeated label would clash.
  for (std::size_t i = 0; i < labels.size(); ++i) columns.emplace_back(labels[i], frame::Column::float64({totals[i]}));
  const frame::Frame df = frame::Frame::from_columns(std::move(columns));
  ChartResult result = render_chart_from_metric_spec(b.metric_spec, &df, b.family_name, "", labels, options);
  if (result) result->y_column = labels.front();
  return result;
}

}  // namespace

ChartResult _metric_sql_multi_measure_chart(const MetricSqlBuild& b) {
  // Without `drawing`, the configs carry no "type" or "axis"; the family of the whole chart
  // decides how they are drawn.
  Json configs = build_measure_configs(b.measures, false);
  // Reached when the measures are not a list or hold no objects. Later steps take the first config
  // and the first label, so they rely on this exit.
  if (configs.empty()) {
    b.log("multi_measure_no_valid_measures", {{"family", b.family_name}});
    return std::nullopt;
  }
  const std::optional<QueryDimension> dim = _metric_sql_dimension_for_chart(
      b.metric_spec, b.chart_config, b.family_name, b.next_col, b.next_op, b.available_cols);
  if (!dim || dim->empty()) {
    const std::string& f = b.family_name;
    // Labels are told apart so that every total keeps its own column.
    make_labels_distinct(configs, {});
    // These three families can show bare totals. Any other one, such as a line, has nothing to run
    // along without a dimension and is recorded as skipped.
    if (f == "bar" || f == "funnel" || f == "pie") return totals_chart(b, configs);
    b.log("multi_measure_missing_dimension", {{"family", f}});
    return std::nullopt;
  }
  const std::string x_alias = py::str(field(*dim, "alias"));
  // Must come before the queries: the labels name the value columns that are joined to the
  // category column, so none may equal its alias.
  make_labels_distinct(configs, x_alias);
  // Periods of a date stay in time order, all of them.
  const bool may_rank = (b.family_name == "bar" || b.family_name == "funnel" || b.family_name == "pie") &&
                        !is_time_grain(field(*dim, "op"));
  // On nullopt the failed base query has already printed its line, so no skip is recorded here.
  const std::optional<frame::Frame> work = measures_by_category(b, configs, *dim, may_rank, "multi_measure");
  if (!work) return std::nullopt;
  std::vector<std::string> labels;
  for (const Json& c : configs) labels.push_back(c["label"].get<std::string>());
  RenderOptions options;
  options.style = mapping_or_empty(field(b.metric_spec, "style"));
  ChartResult result = render_chart_from_metric_spec(b.metric_spec, &*work, b.family_name, x_alias, labels, options);
  // The renderer may draw nothing, so the result is checked before its fields are set.
  if (!result) return result;
  result->y_column = labels.front();
  // Names the column and operation that were grouped by, not the query alias: "order_date" with
  // "year-month", for instance, instead of "drill_order_date_year_month".
  result->x_dimension = Json::object({{"column", field(*dim, "column")}, {"op", field(*dim, "op")}});
  return result;
}

}  // namespace vx::charts
