// A dashboard's Pivot widget: one dataset cross-tabulated by row and column dimensions, one
// aggregate per cell, grouped in the store.
#pragma once

#include "dashboards/widgets/grid_data.h"

#include <vector>

namespace vx::dashboards {

inline constexpr int kPivotGroupLimit = 5000;
// A pivot whose groups are estimated past this many is not grouped at all: grouping them takes
// the store memory in proportion to their count, for a table that shows 5000 of them.
inline constexpr std::int64_t kPivotGroupsEstimated = 10 * kPivotGroupLimit;

struct PivotRequest {
  std::optional<std::string> etl_id, rows, cols, value, agg, current_filters;
  std::string lang = "tr";  // the reader's language: headers come in its collation order
};
// The pivot of a store table: dimensions and the value column checked against the table (case
// as written), defaults filled in, one grouped query of at most 5000 groups under the filters;
// past kPivotGroupsEstimated estimated groups the read stops as too large (sql::refuse_result,
// answered 500 with its message, which a heavy-request slot turns into its 413); row and column
// headers in the collation order of `lang`.
WidgetAnswer read_pivot(const std::string& table_name, std::vector<std::string> rows, std::vector<std::string> cols,
                        std::string value, const std::string& aggregation, const Json& filters, std::string_view lang);

// {"rows", "cols", "data", "row_label", "first_row_column", "agg", "value"} for the current user.
WidgetAnswer get_pivot_data(const PivotRequest& request);

}  // namespace vx::dashboards
