// Area charts from an aggregated frame: the line chart's shapes drawn as filled lines, the
// first trace down to zero and each later one to the trace before it (values not stacked).
#pragma once

#include "charts/renderers/chart_result.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;
using vx::frame::Frame;

// As build_line_chart, with traces of mode "lines" (no markers), "fill" "tozeroy" for the
// first and "tonexty" for the others, and no hover mode.
ChartResult build_area_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                             const std::vector<std::string>& y_cols, const Json& style = nullptr,
                             const Json& presentation = nullptr, std::string_view series_col = {},
                             std::optional<std::int64_t> top_n = 15);

// As above, the traces drawn within `budget` (and their hover copies left apart) as
// build_line_chart's overload does.
ChartResult build_area_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                             const std::vector<std::string>& y_cols, const Json& style, const Json& presentation,
                             std::string_view series_col, std::optional<std::int64_t> top_n,
                             const PointBudget& budget, bool hover_copies_apart = false);

}  // namespace vx::charts
