// The point budget of a chart answer: every trace of a figure's JSON tree thinned to evenly
// spaced points (first and last kept), every per-point array of a thinned trace cut with the
// same indices so that x, y, labels, hover texts, custom data and marker arrays stay aligned.
#pragma once

#include "charts/common/point_budget.h"
#include "platform/json/json.h"

#include <cstdint>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// Thins `fig_dict` in place and answers its PayloadCapReport: {"sampling_applied", "before",
// "after", "max_points_per_trace", "max_total_points"}, or only the first three (false, 0, 0)
// when "data" is present but not a list (the figure is then left alone). Traces earlier in
// "data" claim the budget first; a later trace is allowed what is left, never less than one
// point. Grid traces (a "z" whose first element is a list), traces that are not objects and
// traces without points are neither counted nor cut. A trace named in `thinned` was thinned by
// its builder on a budget of the same limits: it is counted with the points it had before and
// left as it is.
Json cap_figure_payload(Json& fig_dict, std::int64_t max_points_per_trace = kMaxPointsPerTrace,
                        std::int64_t max_total_points = kMaxTotalPoints, const PointsBeforeSampling& thinned = {});

// The point count of a trace: the longest of its "x", "y", "labels", "values" and "ids" lists.
std::int64_t _estimate_trace_points(const Json& trace);

// Replaces every list of exactly `original_len` elements among the trace's members, and among
// the members of its object members (one level down), by its elements at `indices`.
Json& _apply_trace_decimation(Json& trace, const std::vector<std::int64_t>& indices, std::int64_t original_len);

}  // namespace vx::charts
