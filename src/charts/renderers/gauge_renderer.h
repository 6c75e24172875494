// The gauge: one aggregated value drawn as a dial with a coloured bar, two pale bands, an
// optional target mark and the difference to the target; and the colour functions that
// derive the band colours from the bar colour.
#pragma once

#include "charts/renderers/chart_result.h"
#include "platform/json/json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vx::charts {

using Json = vx::json::Json;

// One "indicator" trace, mode "gauge+number" ("+delta" and a red threshold when
// `target_value` is not null, zero included). The value is `current_value` as a number
// (numeric text read; null gives 0.0); the scale runs to `max_value`, or when that is null to
// 1.2 times the largest of the value, the target and 0 (100 when that is 0), and a top of 0 or
// less becomes 100. Bands: 0 to half the top and half to 85 % of it, in the bar colour blended
// toward white. Title: `title_text`, else the metric spec's "metric_col", else "Gauge". The result's
// frame has one row: "metric_value", "target_value" (as passed), "max_value" (the top);
// "x_column" is "" and "y_column" "metric_value". A value, target or top that is no number
// is vx::py::TypeError or ValueError.
ChartRenderResult build_gauge_chart(const Json& metric_spec, const Json& current_value,
                                    const Json& target_value = nullptr, const Json& max_value = nullptr,
                                    const Json& title_text = nullptr, const Json& style = nullptr);

namespace gauge {

// Red, green, blue of "#rrggbb" (blanks around it and any number of leading "#" allowed,
// digits in either case); nullopt for anything else, "#abc" included.
std::optional<std::array<int, 3>> _hex_to_rgb(const Json& color);

// "#RRGGBB" in upper case.
std::string _rgb_to_hex(const std::array<int, 3>& rgb);

// `color` moved toward `target` by `ratio` (clamped to 0..1), channels rounded half to even;
// `color` itself, unchanged, when either colour is unreadable.
Json _blend_hex(const Json& color, const Json& target, double ratio);

// Low and middle band colours: the bar colour ("#1F77B4" when unset) blended toward white by
// 0.82 and 0.62.
std::pair<Json, Json> _gauge_step_colors(const Json& gauge_color);

}  // namespace gauge
}  // namespace vx::charts
