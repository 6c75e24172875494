// The static chart figure.
#include "charts/serving/static_figure.h"

#include "charts/serving/etl_table.h"
#include "charts/sql/metric_sql.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"

namespace vx::charts {

// Draws a chart on the server from its metric spec: it checks both records, finds the dataset's
// table, hands a copy of the chart to the SQL builder and moves the figure out of the result. A
// failed check throws before the next step starts, so the builder does not run without a spec
// record and a table name.
vx::figure::Figure _render_chart_figure_static(const Json& chart_config, const Json& subject_obj,
                                               const Json& period_override) {
  if (!chart_config.is_object() || !subject_obj.is_object())
    throw py::ValueError("Invalid chart or subject configuration");
  if (!json::member_or_null(chart_config, "metric_spec").is_object())
    throw py::ValueError("Chart configuration must contain valid metric_spec");
  const Json& title = json::member_or_null(chart_config, "title");
  const std::string title_text = title.is_null() ? std::string() : py::str(title);
  // A null or empty override is not truthy and falls back to the chart's own dataset; when neither
  // is truthy, no table is looked up and the check below throws.
  const Json& etl_id = py::truthy(period_override) ? period_override : json::member_or_null(chart_config, "etl_id");
  std::optional<std::string> table;
  if (py::truthy(etl_id)) table = chart_dataset_table(subject_obj, etl_id);
  if (!table || table->empty()) throw py::ValueError("Cannot resolve ETL table for chart rendering");
  Json record = chart_config;  // the builder notes its skip reasons on the record
  ChartResult result = _build_metric_sql_chart_result(record, *table);
  if (!result) throw py::ValueError("Failed to render chart from metric_spec: " + title_text);
  const Json& id = json::member_or_null(chart_config, "id");
  vx::log::print("[ChartSQL] static SQL path used for chart " + (id.is_null() ? std::string("unknown") : py::str(id)));
  return std::move(result->figure);
}

}  // namespace vx::charts
