// Bar charts from an aggregated frame: several measures side by side, one measure split by a
// series column, or one measure sorted and cut to the largest (or smallest) categories; drawn
// vertically or horizontally, with explicit category ticks whose shortened texts send the hover
// boxes to the full category text.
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

// nullopt when `df` is null or has no rows. The shape: more than one measure draws one trace
// per measure over every row in frame order; else a `series_col` that the frame has draws one
// trace per series for the `top_n` series with the largest totals (names cut to 28
// characters); else one trace of the measure ("metric_value" when `y_cols` is empty), sorted
// by the metric spec's "sort_direction" ("asc", else descending), cut to `top_n` rows and, on a
// horizontal chart, drawn in reverse so that the first kept row is the top bar; with the metric
// spec's "x_role" "time" the rows are time buckets, drawn all and in frame order, and the
// category axis is ordered ascending. Series traces are grouped ("barmode"), stacked for a
// "group_mode" "stacked", overlaid for "overlay". The metric spec's
// "orientation" (else its presentation's) "horizontal" lays categories along y. The
// `presentation` argument is not read: the metric spec's own presentation is. `top_n` nullopt keeps
// everything. "dataframe" is `df` as given. Errors (a missing column, an
// "axis_label_max_length" that is no whole number) reach the caller.
ChartResult build_bar_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                            const std::vector<std::string>& y_cols, const Json& style = nullptr,
                            const Json& presentation = nullptr, std::string_view series_col = {},
                            std::optional<std::int64_t> top_n = 15);

// build_bar_chart over the "label" of each MeasureConfig that has one (entries without a label,
// or that are not objects, are skipped), with no series column and `top_n` 15.
ChartResult build_multi_measure_bar_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                          const Json& measure_configs, const Json& style = nullptr,
                                          const Json& presentation = nullptr);

}  // namespace vx::charts
