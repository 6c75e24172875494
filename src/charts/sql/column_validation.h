// The check, before any store query is built, that every column a chart puts into its queries
// exists in its store table.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// The first problem as a fixed English text, or nullopt when the chart may go ahead. Names
// compare trimmed and lower-cased; messages print them as stored. In order:
//   no usable name in `available_cols`  "No columns available for SQL-first validation"
//   (no primary dimension: nothing further is checked)
//   dimension column missing            "Dimension column '<column>' not found"
//   series column missing (scatter, heatmap, line and area, when it is not the dimension)
//                                       "Series column '<series_dim>' not found"
//   a measure's column missing (not "*", not a count; the legacy "measures" list when the view
//   has one, else "metric_col")         "Metric column '<column>' not found"
//   scatter only: x metric, label dimension of the canonical form
//                                       "Scatter x metric column '<x_metric>' not found",
//                                       "Scatter label dimension '<label_dimension>' not found"
// Records and prints nothing; failures of the guard and the dimension reader pass on.
std::optional<std::string> _metric_sql_validate_columns(const Json& metric_spec, const Json& chart_config,
                                                        std::string_view family_name,
                                                        const std::vector<std::string>& available_cols,
                                                        const Json& next_col = nullptr, const Json& next_op = nullptr,
                                                        const Json& normalized_metric_spec = nullptr);

}  // namespace vx::charts
