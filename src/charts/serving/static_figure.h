// A stored chart drawn over its whole dataset table for pages rendered on the server and for
// the single-chart render endpoint: no request filters, no drill step, no forecast, no point
// budget.
#pragma once

#include "platform/figure/figure.h"
#include "platform/json/json.h"

namespace vx::charts {

using Json = vx::json::Json;

// The figure of `chart_config` (a ChartConfig or UserChart) drawn from the table of its dataset
// in `subject_obj`; a non-empty `period_override` names the dataset in place of the chart's
// `etl_id`. Throws vx::py::ValueError with "Invalid chart or subject configuration", "Chart
// configuration must contain valid metric_spec", "Cannot resolve ETL table for chart rendering"
// or "Failed to render chart from metric_spec: <title>"; the builder's own failures pass on.
// Prints "[ChartSQL] static SQL path used for chart <id>" when drawn.
vx::figure::Figure _render_chart_figure_static(const Json& chart_config, const Json& subject_obj,
                                               const Json& period_override = nullptr);

}  // namespace vx::charts
