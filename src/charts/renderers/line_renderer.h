// Line charts from an aggregated frame: one line per measure, per kept series, or one line.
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

// nullopt when `df` is null or empty (no rows or no columns). More than one measure: one
// trace per measure over the rows sorted by x; else a `series_col` the frame has: one trace
// per series of the `top_n` largest totals (x values in their own type); else one trace of
// the first measure ("metric_value" without measures). Traces are "lines+markers" with the
// style's line width and marker size; an unset `presentation` is the metric spec's own.
// "dataframe" is the sorted frame, or in the series shape the kept rows in input order.
ChartResult build_line_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                             const std::vector<std::string>& y_cols, const Json& style = nullptr,
                             const Json& presentation = nullptr, std::string_view series_col = {},
                             std::optional<std::int64_t> top_n = 15);

// As above for a figure that goes out through the answer's payload cap on `budget`: the series
// shape draws each trace with only the points the cap would keep of it (the traces it thinned
// named in "thinned_traces"), where that leaves the answer the same (a measure of numbers).
// With `hover_copies_apart` (a figure only the chart answer's writer reads), a trace whose hover
// data would be a copy of its x texts gets an empty stand-in, named in "hover_copies_of_x".
ChartResult build_line_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                             const std::vector<std::string>& y_cols, const Json& style, const Json& presentation,
                             std::string_view series_col, std::optional<std::int64_t> top_n,
                             const PointBudget& budget, bool hover_copies_apart = false);

}  // namespace vx::charts
