// The point budget of a chart answer: every trace of a figure's JSON tree thinned to evenly
// spaced points (first and last kept), every per-point array of a thinned trace cut with the
// same indices so that x, y, labels, hover texts, custom data and marker arrays stay aligned.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

inline constexpr std::int64_t kMaxPointsPerTrace = 2500;
inline constexpr std::int64_t kMaxTotalPoints = 12000;

// Thins `fig_dict` in place and answers its PayloadCapReport: {"sampling_applied", "before",
// "after", "max_points_per_trace", "max_total_points"}, or only the first three (false, 0, 0)
// when "data" is present but not a list (the figure is then left alone). Traces earlier in
// "data" claim the budget first; a later trace is allowed what is left, never less than one
// point. Grid traces (a "z" whose first element is a list), traces that are not objects and
// traces without points are neither counted nor cut.
Json cap_figure_payload(Json& fig_dict, std::int64_t max_points_per_trace = kMaxPointsPerTrace,
                        std::int64_t max_total_points = kMaxTotalPoints);

// The point count of a trace: the longest of its "x", "y", "labels", "values" and "ids" lists.
std::int64_t _estimate_trace_points(const Json& trace);

// Every index for a length within `max_points` (or a `max_points` of 0 or less); otherwise
// 0, step, 2 step, ... with step = ceil(length / max_points), and length - 1 appended when the
// grid misses it. Empty for a length of 0 or less.
std::vector<std::int64_t> _decimation_indices(std::int64_t length, std::int64_t max_points);

// Replaces every list of exactly `original_len` elements among the trace's members, and among
// the members of its object members (one level down), by its elements at `indices`.
Json& _apply_trace_decimation(Json& trace, const std::vector<std::int64_t>& indices, std::int64_t original_len);

}  // namespace vx::charts
