// Whether a chart's plotted data could be forecast, without forecasting: charts drawn with a
// trace type on which a forecast line means nothing are refused, the rest are prepared as a
// forecast would prepare them.
#pragma once

#include "platform/frame/frame.h"

#include <span>
#include <string>
#include <string_view>

namespace vx::charts::forecast {

inline constexpr std::string_view kUnsupportedChartType = "unsupported_chart_type";
inline constexpr std::string_view kNotEligible = "not_eligible";

struct Eligibility {
  bool eligible = false;
  std::string reason;  // "" when eligible
};

// True when `trace_type`, lower-cased, is one of table, pie, sunburst, heatmap, treemap, funnel
// and indicator.
bool is_blocked_trace_type(std::string_view trace_type);

// (false, "unsupported_chart_type") at the first blocked trace type; otherwise the outcome of
// preparing `df` with the default bucket limit: (true, "") for a usable history, else (false,
// the preparation's reason, or "not_eligible" when it named none). `df` null: no frame.
Eligibility is_forecast_eligible(const frame::Frame* df, std::string_view ds_col, std::string_view y_col,
                                 std::span<const std::string> trace_types = {});

}  // namespace vx::charts::forecast
