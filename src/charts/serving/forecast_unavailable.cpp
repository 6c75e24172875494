// The forecast stage without forecast models: the column choice and eligibility of a forecast
// run, answered as a declined forecast.
#include "charts/serving/forecast_unavailable.h"

#include "charts/forecast/eligibility.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

#include <array>
#include <vector>

namespace vx::charts {

namespace {

// Answers a forecast request without running a model: the overlay resolves the date and value
// columns, asks whether they could be forecast, logs one skip line and returns a result marked
// invalid. The figure is only read, for its trace types. This list bounds the model names that
// reach the log and the answer.
constexpr std::array<std::string_view, 5> kSupportedModels = {"auto", "ets", "linear_trend", "naive",
                                                              "moving_average"};

}  // namespace

// Case is ignored but nothing is trimmed: "ETS" gives "ets", while " ets" gives "auto".
std::string normalized_forecast_model(std::string_view model) {
  const std::string lowered = py::lower(model);
  for (std::string_view m : kSupportedModels)
    if (lowered == m) return lowered;
  return "auto";
}

std::string _fallback_y_column(const vx::frame::Frame& df, std::string_view excluded_col) {
  const std::string excluded = py::lower(excluded_col);
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const std::string& name = df.columns()[i];
    // With nothing to exclude the comparison is skipped; otherwise a column whose name is empty
    // would be passed over.
    if (!excluded.empty() && py::lower(name) == excluded) continue;
    const frame::Type t = df.column_at(i).type();
    if (t == frame::Type::int64 || t == frame::Type::float64 || t == frame::Type::boolean) return name;
  }
  return "";
}

ForecastOverlay forecast_unavailable_overlay(std::string chart_id) {
  // The closure owns its copy of the chart id, so it can outlive the caller's string. The forecast
  // horizon is accepted to fit the overlay's signature and ignored.
  return [chart_id = std::move(chart_id)](vx::figure::Figure& fig, const vx::frame::Frame* chart_data,
                                          const Json& x_column, const Json& y_column, std::string_view forecast_model,
                                          std::int64_t) -> Json {
    const std::string ds_col = _resolve_col_ci(chart_data, x_column);
    std::string y_col = _resolve_col_ci(chart_data, y_column);
    // The fallback runs only when the requested value column does not resolve. Excluding the date
    // column keeps a numeric one, such as a year, from being chosen as its own value.
    if (y_col.empty() && chart_data != nullptr) y_col = _fallback_y_column(*chart_data, ds_col);
    const std::vector<std::string> types = trace_types_of(fig);
    const forecast::Eligibility e = forecast::is_forecast_eligible(chart_data, ds_col, y_col, types);
    // A reason found in the data wins; the general one is given only when the data could have been
    // forecast.
    const std::string reason = e.eligible ? std::string(kForecastUnavailable) : e.reason;
    const std::string model = normalized_forecast_model(forecast_model);
    vx::log::print("[Forecast] skipped for chart=" + chart_id + ". reason=" + reason + " model=" + model);
    Json member = Json::object();
    member["valid"] = false;
    member["reason"] = reason;
    member["requested_model"] = model;
    member["applied_model"] = "";
    member["freq"] = "";
    // Zero whatever the frame holds, since no history is prepared here.
    member["history_points"] = 0;
    member["forecast_points"] = Json::array();
    member["mape"] = nullptr;
    return member;
  };
}

}  // namespace vx::charts
