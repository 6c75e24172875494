// Drill-down on data frames, beside the store's SQL drill-down: the grouping column a drill
// step derives from a date or text column, and drill filters applied to rows already read.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vx::charts {

using vx::json::Json;

// Adds (or replaces) "drill_<col as passed>_<op>" for the operations year ("2024", "N/A"),
// quarter ("Q3", "N/A"), month ("07", null), year-quarter ("2024Q3", "N/A"), year-month
// ("2024-07", null), date ("2024-07-31", null), first_letter and first_2 (upper-cased first
// characters of the text form; null stays null) and answers its name. `col` is matched exactly,
// else without regard to case. An unknown column or operation, or a failure (printed as
// "Drilldown Transform Error (<op>): <message>"), leaves `df` unchanged and answers `col`.
std::string transform_column_for_drilldown(vx::frame::Frame& df, std::string_view col, std::string_view op);

// The rows of `df` that pass the drill filters, and the filters kept. A filter is kept when it
// is a mapping whose "col" names a frame column (without regard to case), with a value to
// compare (a non-blank "val", or non-blank "values" for "in" and "not_in"), that gives a
// condition under the store's drill rules; the kept ones select exactly the rows the store's
// SQL drill-down selects from the same rows. No frame, no rows, or no filter list: `df` as it
// is and no filters.
std::pair<std::optional<vx::frame::Frame>, Json> _apply_safe_drill_filters(const std::optional<vx::frame::Frame>& df,
                                                                          const Json& drill_filters);

}  // namespace vx::charts
