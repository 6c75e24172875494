// Gauges: one aggregate of the filtered table, drawn by the gauge renderer against the chart's
// target and maximum.
#include "app/foundation/failure_text.h"
#include "charts/renderers/gauge_renderer.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/build_context.h"
#include "data/store/store_query.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::charts {

namespace {

// The target or the maximum: null stays null, anything else becomes a number (a text that is
// no number fails the build).
Json optional_number(const Json& spec, std::string_view key) {
  const Json& v = field(spec, key);
  return v.is_null() ? Json(nullptr) : Json(float_of(v));
}

frame::Column one_cell(const Json& value) {
  const Json cell[] = {value};
  return frame::Column::from_json(cell);
}

}  // namespace

ChartResult _metric_sql_gauge_chart(const MetricSqlBuild& b) {
  const Json& spec = b.metric_spec;
  const std::string metric_col = _norm_text(field(spec, "metric_col"));
  const Json& raw_agg = field(spec, "agg");
  const std::string agg = is_empty(raw_agg) ? std::string("mean") : py::lower(py::strip(py::str(raw_agg)));

  Json value;
  try {
    value = store::get_aggregated_value(b.table(), {.operation = agg,
                                                    .column = metric_col.empty() ? std::string("*") : metric_col,
                                                    .filters = b.merged_filters,
                                                    .drill_filters = b.merged_drill_filters});
  } catch (const std::exception&) {
    log::print("[ChartSQL] gauge aggregate failed for chart " + py::str(b.chart_id) + ": " +
               foundation::failure_message(std::current_exception()));
    return std::nullopt;
  }

  const double current = aggregate_number(value);
  const Json target = optional_number(spec, "target_value");
  const Json maximum = optional_number(spec, "max_value");
  const Json style = mapping_or_empty(field(spec, "style"));
  const Json& title = field(b.chart_config, "title");
  const Json title_text = !is_empty(title) ? title : !metric_col.empty() ? Json(metric_col) : Json("Gauge");

  ChartResult result = build_gauge_chart(spec, current, target, maximum, title_text, style);
  // The frame callers see holds the maximum as configured, not the scale the renderer chose.
  result->dataframe = frame::Frame::from_columns({{"metric_value", frame::Column::float64({current})},
                                                  {"target_value", one_cell(target)},
                                                  {"max_value", one_cell(maximum)}});
  result->x_column = "";
  result->y_column = "metric_value";
  return result;
}

}  // namespace vx::charts
