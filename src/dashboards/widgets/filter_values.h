// The pick list of a dashboard's Filter widget: the distinct values of one dataset column, or
// of a period or prefix of it, that still have rows under the dashboard's other filters.
#pragma once

#include "dashboards/widgets/grid_data.h"

#include <string_view>

namespace vx::dashboards {

inline constexpr int kFilterValueLimit = 500;

// The listed expression of `operation` over a quoted column. Periods are written as the
// dashboard filters compare them ("2024", "1", "03", "2024Q1", "2024-03", "2024-03-01"), read
// through the same lenient date coercion, so that a picked value selects its rows.
std::string filter_value_expression(std::string_view operation, std::string_view quoted_col);

struct FilterValuesRequest {
  std::optional<std::string> etl_id, column, operation, current_filters;
  std::string lang = "tr";  // the reader's language: the values come in its collation order
};
// {"values": the first kFilterValueLimit values, "total": how many values there are}.
WidgetAnswer get_filter_values(const FilterValuesRequest& request);

}  // namespace vx::dashboards
