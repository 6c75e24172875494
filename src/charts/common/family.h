// The chart family of a free-form chart type text ("Yatay bar", "donut", "scatter_geo", ...).
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// One of "candlestick", "waterfall", "funnel", "radar", "bubble", "area", "pie", "heatmap",
// "treemap_sunburst", "map_choropleth", "map_scatter", "distribution", "line", "scatter",
// "bar", "gauge", "combo": the first keyword rule that the lower-cased text satisfies, in that
// order of precedence; "line" when none does. Null, false, zero and "" count as "".
std::string family(const Json& chart_type);

}  // namespace vx::charts
