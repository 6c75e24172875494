// Combination charts from the store: the measures along the chart's dimension, each drawn as
// its configuration says (bars, a line or an area, on the primary or a secondary axis).
#include "charts/render/engine.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/build_context.h"
#include "charts/sql/measure_configs.h"
#include "platform/py/str.h"

namespace vx::charts {

ChartResult _metric_sql_combo_chart(const MetricSqlBuild& b) {
  const Json& measures = field(b.normalized_metric_spec, "measures");
  if (!measures.is_array() || measures.empty()) {
    b.log("combo_missing_measures");
    return std::nullopt;
  }
  const std::optional<QueryDimension> dim = _metric_sql_dimension_for_chart(
      b.metric_spec, b.chart_config, "combo", b.next_col, b.next_op, b.available_cols);
  if (!dim || dim->empty()) {
    b.log("combo_missing_dimension");
    return std::nullopt;
  }
  const std::string x_alias = py::str(field(*dim, "alias"));
  const Json style = mapping_or_empty(field(b.metric_spec, "style"));
  Json configs = build_measure_configs(measures, true);
  if (configs.empty()) {
    b.log("combo_no_valid_measures");
    return std::nullopt;
  }
  make_labels_distinct(configs, x_alias);

  // Periods of a date (a drill into a year's months) stay in time order, all of them.
  const bool may_rank = !is_time_grain(field(*dim, "op"));
  const std::optional<frame::Frame> work = measures_by_category(b, configs, *dim, may_rank, "combo");
  if (!work) return std::nullopt;

  std::vector<std::string> labels;
  for (const Json& c : configs) labels.push_back(c["label"].get<std::string>());
  RenderOptions options;
  options.measure_configs = configs;
  options.style = style;
  ChartResult result = render_chart_from_metric_spec(b.metric_spec, &*work, "combo", x_alias, labels, options);
  if (!result) return result;
  result->y_column = labels.front();
  result->x_dimension = Json::object({{"column", field(*dim, "column")}, {"op", field(*dim, "op")}});
  return result;
}

}  // namespace vx::charts
