// The forecast run and its dictionary form.
#include "charts/forecast/service.h"

#include "charts/forecast/algorithms.h"
#include "charts/forecast/eligibility.h"
#include "platform/frame/civil_time.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace vx::charts::forecast {

using Json = vx::json::Json;

namespace {

// Carries a forecast from loosely typed request values to a result, and that result to JSON. The
// model and horizon are normalised first, so an unreadable horizon throws before the data is
// looked at. Then come the optional trace type check, the series preparation, the choice and run
// of a model, and the pairing of its predictions with future dates. Data problems leave early with
// a reason code and the requested model, while the applied model, frequency and points stay empty.
ForecastResult invalid(std::string reason, std::string model_requested) {
  ForecastResult r;
  r.valid = false;
  r.reason = std::move(reason);
  r.model_requested = std::move(model_requested);
  return r;
}

std::string iso_second(std::int64_t ns) {
  std::string out;
  frame::civil::append(out, ns, true, 'T', 0);
  return out;
}

// The history values: the "y" column (int64, float64 or bool after bucketing) as doubles.
Values as_doubles(const frame::Column& y) {
  Values out(y.size());
  switch (y.type()) {
    case frame::Type::float64:
      out = y.floats();
      break;
    case frame::Type::int64:
      // Whole numbers beyond 2^53 in size may be rounded here, as a double cannot hold each of
      // them exactly.
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(y.ints()[i]);
      break;
    case frame::Type::boolean:
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = y.bools()[i] != 0 ? 1.0 : 0.0;
      break;
    default:
      // Not a reason code: the preparation has already made the values numeric, so another type
      // here is a programming error rather than bad data.
      throw std::logic_error("The prepared history holds no numbers");
  }
  return out;
}

}  // namespace

std::string normalize_model(const Json& model) {
  if (!py::truthy(model)) return "auto";
  // The text is not trimmed, so "ETS" gives "ets" but " ets" gives "auto"; a number such as 5
  // becomes "5" and also ends as "auto".
  const std::string lowered = py::lower(py::str(model));
  for (std::string_view m : SUPPORTED_MODELS)
    if (lowered == m) return lowered;
  return "auto";
}

std::size_t normalize_horizon(const Json& horizon) {
  std::int64_t h = 0;
  if (horizon.is_boolean()) {
    h = horizon.get<bool>() ? 1 : 0;
  } else if (horizon.is_number_integer() && horizon.is_number_unsigned()) {
    const auto u = horizon.get<std::uint64_t>();
    // Capped while still unsigned, because a value above the int64 range could turn negative in
    // the cast and then be clamped to 1 instead of kMaxHorizon.
    h = u > static_cast<std::uint64_t>(kMaxHorizon) ? kMaxHorizon : static_cast<std::int64_t>(u);
  } else if (horizon.is_number_integer()) {
    h = horizon.get<std::int64_t>();
  } else if (horizon.is_number_float()) {
    h = py::trunc_to_int(horizon.get<double>());
  } else if (horizon.is_string()) {
    h = py::parse_int(horizon.get_ref<const std::string&>());
  } else {
    throw std::invalid_argument("The forecast horizon is not a number");
  }
  // 0 and -5 both become 1, 7.9 has been cut to 7 and stays 7, and 100 becomes 60.
  return static_cast<std::size_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(kMaxHorizon, h)));
}

ForecastResult run_forecast(const frame::Frame* df, std::string_view ds_col, std::string_view y_col,
                            const Json& model, const Json& horizon,
                            std::optional<std::span<const std::string>> trace_types, std::size_t max_points) {
  std::string requested = normalize_model(model);
  const std::size_t steps = normalize_horizon(horizon);

  // An absent or empty list skips the check. Otherwise the data is prepared here with the default
  // bucket limit, and again below with max_points.
  if (trace_types && !trace_types->empty()) {
    Eligibility e = is_forecast_eligible(df, ds_col, y_col, *trace_types);
    if (!e.eligible) return invalid(std::move(e.reason), std::move(requested));
  }

  PreparedSeries prepared = prepare_series(df, ds_col, y_col, max_points);
  const frame::Frame& history = prepared.series;
  if (history.num_rows() == 0)
    return invalid(prepared.reason.empty() ? std::string(kNotEligible) : std::move(prepared.reason),
                   std::move(requested));

  const Values values = as_doubles(history.column("y"));

  // applied may be replaced by the automatic choice, while requested stays as asked so that the
  // result can report both.
  std::string applied = requested;
  std::string auto_reason;
  if (requested == "auto") std::tie(applied, auto_reason) = select_model_auto(values, prepared.freq);

  ModelResult m;
  if (applied == "naive") {
    m = forecast_naive(values, steps);
  } else if (applied == "moving_average") {
    m = forecast_moving_average(values, steps);
  } else if (applied == "ets") {
    m = forecast_ets(values, steps, prepared.freq);
  } else {
    m = forecast_linear_trend(values, steps);
    // This branch also takes a name that none of the tests above knows, so applied is set to the
    // model that really ran.
    applied = "linear_trend";
  }

  ForecastResult r;
  r.mape = compute_mape(values, m.fitted);
  const auto& ds = history.column("ds").ints();
  // back() needs at least one row, which the early return on an empty history guarantees, and it
  // is the latest date because the buckets ascend.
  const std::vector<std::int64_t> future = _future_dates(ds.back(), steps, prepared.freq);
  // The shortest list sets the number of points, so no index below runs past the end of a shorter
  // one.
  const std::size_t count = std::min({future.size(), m.yhat.size(), m.lower.size(), m.upper.size()});
  r.forecast_points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    r.forecast_points.push_back({iso_second(future[i]), py::round_half_even(m.yhat[i], 4),
                                 py::round_half_even(m.lower[i], 4), py::round_half_even(m.upper[i], 4)});
  }
  r.valid = true;
  // A valid result can carry a reason too: it tells why the automatic choice fell on its model,
  // and is empty when the caller named one.
  r.reason = auto_reason.empty() ? std::string() : "auto_" + auto_reason;
  r.model_requested = std::move(requested);
  r.model_applied = std::move(applied);
  // Moved only now, as the model choice, the ets model and the future dates all read the code
  // above.
  r.freq = std::move(prepared.freq);
  r.history_points = history.num_rows();
  return r;
}

Json forecast_to_dict(const ForecastResult& result) {
  Json points = Json::array();
  for (const ForecastPoint& p : result.forecast_points) {
    Json point = Json::object();
    point["ds"] = p.ds;
    point["yhat"] = p.yhat;
    point["yhat_lower"] = p.yhat_lower;
    point["yhat_upper"] = p.yhat_upper;
    points.push_back(std::move(point));
  }
  Json out = Json::object();
  out["valid"] = result.valid;
  out["reason"] = result.reason;
  out["requested_model"] = result.model_requested;
  out["applied_model"] = result.model_applied;
  out["freq"] = result.freq;
  out["history_points"] = result.history_points;
  out["forecast_points"] = std::move(points);
  out["mape"] = result.mape ? Json(*result.mape) : Json(nullptr);
  return out;
}

}  // namespace vx::charts::forecast
