// A dashboard's Pivot widget: one dataset cross-tabulated by row and column dimensions, one
// aggregate per cell, grouped in the store.
#pragma once

#include "dashboards/widgets/grid_data.h"

namespace vx::dashboards {

inline constexpr int kPivotGroupLimit = 5000;

struct PivotRequest {
  std::optional<std::string> etl_id, rows, cols, value, agg, current_filters;
};
// {"rows", "cols", "data", "row_label", "first_row_column", "agg", "value"} for the current user.
WidgetAnswer get_pivot_data(const PivotRequest& request);

}  // namespace vx::dashboards
