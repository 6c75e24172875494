// Pie and donut charts: one slice per category (the largest `top_n`) or one per measure.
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

// nullopt when `df` is null or has no rows. With more than one measure: one slice per measure,
// its column total, in the order of `y_cols` (`x_col` is not read). Else one slice per row of
// the `top_n` largest values of the measure ("metric_value" without measures), missing values
// last, labelled by the texts of `x_col`. The hole is the style's "hole" (0.35); colours come
// from the global style pass. `presentation` is not read. "dataframe" is `df` as given.
ChartResult build_pie_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                            const std::vector<std::string>& y_cols, const Json& style = nullptr,
                            const Json& presentation = nullptr, std::optional<std::int64_t> top_n = 15);

}  // namespace vx::charts
