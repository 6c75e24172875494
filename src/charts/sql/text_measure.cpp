// A chart that drew nothing because its measure column is text in the store.
#include "charts/sql/metric_sql.h"

#include "data/store/catalogue.h"
#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::charts {

// Explains an empty chart by checking whether its measure column has a text type in the store. It
// relies on the reason and details that SqlSkipLog wrote into the chart record, so it has to run
// after the builder and before those keys are cleared. The first column matching by name decides
// the answer.
std::optional<std::string> text_measure_column(const Json& chart_config, std::string_view table_name) {
  const Json& reason_value = json::member_or_null(chart_config, "_sql_skip_reason");
  const std::string reason = py::truthy(reason_value) ? py::lower(py::strip(py::str(reason_value))) : std::string();
  // Only these two outcomes can point to a text measure; other skip reasons end the check before
  // the schema is read.
  if (reason != "empty_sql_result" && reason != "all_null_metrics") return std::nullopt;
  const Json& column_value = json::member_or_null(json::member_or_null(chart_config, "_sql_skip_details"), "metric_col");
  if (!py::truthy(column_value)) return std::nullopt;
  const std::string column = py::str(column_value);
  const std::optional<store::TableSchemaInfo> info = store::get_table_schema_info(table_name);
  if (!info) return std::nullopt;
  const std::string wanted = py::lower(column);
  // Columns and types are paired by index, so the loop stops at the shorter list.
  for (std::size_t i = 0; i < info->columns.size() && i < info->types.size(); ++i) {
    if (py::lower(info->columns[i]) != wanted) continue;
    const std::string type = py::upper(info->types[i]);
    // The prefix test also accepts a type with a length, such as VARCHAR(20). The name is returned
    // as the chart record spells it, not as the schema does.
    if (type.starts_with("VARCHAR") || type == "TEXT" || type == "STRING") return column;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vx::charts
