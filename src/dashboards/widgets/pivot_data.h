// A dashboard's Pivot widget: one dataset cross-tabulated by row and column dimensions, one
// aggregate per cell, grouped in the store.
#pragma once

#include "dashboards/widgets/grid_data.h"

#include <vector>

namespace vx::dashboards {

inline constexpr int kPivotGroupLimit = 5000;

struct PivotRequest {
  std::optional<std::string> etl_id, rows, cols, value, agg, current_filters;
  std::string lang = "tr";  // the reader's language: headers come in its collation order
};
// The pivot of a store table: dimensions and the value column checked against the table (case
// as written), defaults filled in, one grouped query under the filters that reads the first 5000
// groups in the order of their keys; row and column headers in the collation order of `lang`.
WidgetAnswer read_pivot(const std::string& table_name, std::vector<std::string> rows, std::vector<std::string> cols,
                        std::string value, const std::string& aggregation, const Json& filters, std::string_view lang);

// {"rows", "cols", "data", "row_label", "first_row_column", "agg", "value"} for the current user.
WidgetAnswer get_pivot_data(const PivotRequest& request);

}  // namespace vx::dashboards
