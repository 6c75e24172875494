// The forecast stage of a chart answer: column choice, the forecast run and its three traces.
#include "charts/serving/forecast_overlay.h"

#include "charts/forecast/series.h"
#include "charts/forecast/service.h"
#include "charts/renderers/trace_values.h"
#include "platform/log/setup.h"
#include "platform/py/datetime.h"
#include "platform/py/unicode.h"

#include <vector>

namespace vx::charts {

namespace {

constexpr const char* kBandFill = "rgba(249,115,22,0.15)";
constexpr const char* kForecastColor = "#f97316";

Json band_trace(const char* name, const Json& x, const Json& y, bool filled) {
  Json t = Json::object();
  t["type"] = "scatter";
  t["name"] = name;
  t["x"] = x;
  t["y"] = y;
  t["mode"] = "lines";
  t["line"] = {{"width", 0}};
  if (filled) {
    t["fill"] = "tonexty";
    t["fillcolor"] = kBandFill;
  }
  t["showlegend"] = false;
  t["hoverinfo"] = "skip";
  return t;
}

// 0 daily, 1 weekly, 2 monthly, as a normalised frequency code ranks them.
int bucket_rank(std::string_view normalised) { return normalised == "M" ? 2 : normalised == "W" ? 1 : 0; }

}  // namespace

std::string line_bucket(const vx::frame::Frame* df, std::string_view ds_col) {
  if (df == nullptr || ds_col.empty() || !df->has_column(ds_col)) return "D";
  const frame::Column dates = forecast::_safe_datetime(df->column(ds_col));
  bool month_starts = true, mondays = true, any = false;
  for (std::size_t i = 0; i < dates.size() && (month_starts || mondays); ++i) {
    if (dates.is_null(i)) continue;
    const py::DateTime at = py::from_ns(dates.ints()[i]);
    const bool midnight = at.hour == 0 && at.minute == 0 && at.second == 0 && at.microsecond == 0;
    any = true;
    month_starts = month_starts && midnight && at.day == 1;
    mondays = mondays && midnight && py::weekday(at.date()) == 0;
  }
  if (!any) return "D";
  return month_starts ? "M" : mondays ? "W" : "D";
}

std::string _fallback_y_column(const vx::frame::Frame& df, std::string_view excluded_col) {
  const std::string excluded = py::lower(excluded_col);
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const std::string& name = df.columns()[i];
    if (!excluded.empty() && py::lower(name) == excluded) continue;
    const frame::Type t = df.column_at(i).type();
    if (t == frame::Type::int64 || t == frame::Type::float64 || t == frame::Type::boolean) return name;
  }
  return "";
}

ForecastOverlay forecast_overlay(std::string chart_id) {
  return [chart_id = std::move(chart_id)](vx::figure::Figure& fig, const vx::frame::Frame* chart_data,
                                          const Json& x_column, const Json& y_column, std::string_view forecast_model,
                                          std::int64_t forecast_horizon) -> Json {
    const std::string ds_col = _resolve_col_ci(chart_data, x_column);
    std::string y_col = _resolve_col_ci(chart_data, y_column);
    if (y_col.empty() && chart_data != nullptr) y_col = _fallback_y_column(*chart_data, ds_col);
    const std::vector<std::string> types = trace_types_of(fig);
    const forecast::ForecastResult result =
        forecast::run_forecast(chart_data, ds_col, y_col, Json(std::string(forecast_model)), Json(forecast_horizon),
                               std::span<const std::string>(types));
    Json member = forecast::forecast_to_dict(result);
    if (result.valid && !result.forecast_points.empty()) {
      // A history too sparse for its own bucket is forecast in weeks or months: each point is
      // then a bucket's total, and the answer says which, for the legend and hover to tell.
      const std::string bucket = forecast::_normalize_freq(result.freq);
      if (bucket_rank(bucket) > bucket_rank(line_bucket(chart_data, ds_col))) member["bucket"] = bucket;
      Json f_x = Json::array(), f_y = Json::array(), f_upper = Json::array(), f_lower = Json::array();
      for (const forecast::ForecastPoint& p : result.forecast_points) {
        f_x.push_back(p.ds);
        f_y.push_back(p.yhat);
        f_upper.push_back(p.yhat_upper);
        f_lower.push_back(p.yhat_lower);
      }
      fig.add_trace(band_trace("_forecast_upper", f_x, f_upper, false));
      fig.add_trace(band_trace("_forecast_lower", f_x, f_lower, true));
      Json line = Json::object();
      line["type"] = "scatter";
      line["name"] = "Forecast";
      line["x"] = std::move(f_x);
      line["y"] = std::move(f_y);
      line["mode"] = "lines";
      line["line"] = {{"color", kForecastColor}, {"width", 3}, {"dash", "dash"}};
      line["hovertemplate"] = "%{x}<br>%{y}<extra>Forecast</extra>";
      fig.add_trace(std::move(line));
      // The forecast's legend entry above the plot, as a chart of several series has it: at the
      // default place, on the right, it takes half of a narrow chart's width.
      const Json& legend = fig.layout().contains("legend") ? fig.layout()["legend"] : Json();
      if (!legend.is_object() || !legend.contains("orientation")) fig.update_layout({{"legend", detail::top_legend()}});
    } else {
      vx::log::print("[Forecast] skipped for chart=" + chart_id + ". reason=" + result.reason +
                     " model=" + result.model_requested);
    }
    return member;
  };
}

}  // namespace vx::charts
