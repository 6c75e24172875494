// Forecast eligibility: the blocked trace types, then one series preparation.
#include "charts/forecast/eligibility.h"

#include "charts/forecast/series.h"
#include "platform/py/unicode.h"

#include <array>

namespace vx::charts::forecast {

// Decides whether a forecast could be made, without running a model. Trace types are screened
// first by an exact match after lower-casing, and the data then goes through the same
// prepare_series that the forecast run uses. A refusal carries a reason code.
bool is_blocked_trace_type(std::string_view trace_type) {
  static constexpr std::array<std::string_view, 7> kBlocked = {"table",   "pie",    "sunburst", "heatmap",
                                                               "treemap", "funnel", "indicator"};
  const std::string lowered = py::lower(trace_type);
  for (std::string_view b : kBlocked)
    if (lowered == b) return true;
  return false;
}

Eligibility is_forecast_eligible(const frame::Frame* df, std::string_view ds_col, std::string_view y_col,
                                 std::span<const std::string> trace_types) {
  for (const std::string& t : trace_types)
    if (is_blocked_trace_type(t)) return {false, std::string(kUnsupportedChartType)};
  PreparedSeries prepared = prepare_series(df, ds_col, y_col);
  // An empty series is the sign of failure; one readable date, for example, arrives here as
  // "x_not_datetime".
  if (prepared.series.num_rows() == 0)
    return {false, prepared.reason.empty() ? std::string(kNotEligible) : std::move(prepared.reason)};
  return {true, ""};
}

}  // namespace vx::charts::forecast
