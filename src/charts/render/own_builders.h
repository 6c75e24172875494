// The engine's own builders: treemap and sunburst, waterfall, radar. Each catches the errors of
// its drawing work, prints one line "[<tag>] error: <text>" on standard output (which the
// application log captures) and draws nothing; errors of its argument checks and of the
// style lookup reach the caller.
#pragma once

#include "charts/renderers/chart_result.h"
#include "platform/json/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;
using vx::frame::Frame;

// Treemap: x_col = parent level, series_col = child level (optional), y_cols[0] = value.
// Values count as numbers (text read, others 0) by their absolute value; rows whose level
// label is missing or blank are left out. nullopt without rows, `x_col`, measures, a value
// column or a usable row. "dataframe" is `df` as received.
ChartResult _build_treemap_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                 const std::vector<std::string>& y_cols, const Json& style,
                                 std::string_view series_col = {});

// Sunburst: x_col = parent level, series_col = child level (optional), y_cols[0] = value.
ChartResult _build_sunburst_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                  const std::vector<std::string>& y_cols, const Json& style,
                                  std::string_view series_col = {});

// Waterfall: x_col = categories/time, y_cols[0] = value. One relative bar per row, in row
// order, rises green and falls red; values that are no number count 0.
ChartResult _build_waterfall_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                   const std::vector<std::string>& y_cols, const Json& style);

// Radar: x_col = category axis (spoke labels), y_cols = one or more measures. One closed,
// filled polygon per measure the frame has, over at most 15 categories (the largest of the
// first such measure when there are more).
ChartResult _build_radar_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                               const std::vector<std::string>& y_cols, const Json& style);

}  // namespace vx::charts
