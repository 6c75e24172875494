// The gauge builder and its band colours.
#include "charts/renderers/gauge_renderer.h"

#include "charts/renderers/trace_values.h"
#include "charts/style/style_context.h"
#include "charts/style/style_values.h"
#include "platform/frame/frame.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx::charts {

using detail::entry;
using detail::is_set;
using vx::frame::Frame;

namespace gauge {

// An unreadable colour comes back as nullopt, which _blend_hex takes as a sign to leave its input
// as it is.
std::optional<std::array<int, 3>> _hex_to_rgb(const Json& color) { return detail::rrggbb_of(color); }

std::string _rgb_to_hex(const std::array<int, 3>& rgb) {
  char buf[16];
  // Two padded digits per channel, so 5 prints as 05. Channels are expected in 0..255; a larger
  // one would print more digits and break the six-digit form.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", static_cast<unsigned>(rgb[0]), static_cast<unsigned>(rgb[1]),
                static_cast<unsigned>(rgb[2]));
  return buf;
}

Json _blend_hex(const Json& color, const Json& target, double ratio) {
  const auto from = _hex_to_rgb(color);
  const auto to = _hex_to_rgb(target);
  if (!from || !to) return color;
  // The clamp keeps the result between the two colours, so each channel stays in 0..255 for
  // _rgb_to_hex.
  const double r = std::clamp(ratio, 0.0, 1.0);
  std::array<int, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double s = (*from)[k], t = (*to)[k];
    // Rounded before the cast, which would otherwise cut the fraction off: red 31 toward 255 by
    // 0.82 is 214.68 and gives 215, not 214.
    out[k] = static_cast<int>(vx::py::round(s + (t - s) * r));
  }
  return _rgb_to_hex(out);
}

std::pair<Json, Json> _gauge_step_colors(const Json& gauge_color) {
  // Stripping comes before the empty test, so a colour of blanks alone also takes the default.
  std::string base = vx::py::strip(is_set(gauge_color) ? detail::text_of(gauge_color) : std::string());
  if (base.empty()) base = "#1F77B4";
  // The low band is the paler one. A bar colour that cannot be read comes back from both calls as
  // it went in, so both bands then have the bar's own colour.
  return {_blend_hex(base, "#FFFFFF", 0.82), _blend_hex(base, "#FFFFFF", 0.62)};
}

}  // namespace gauge

namespace {

// float() of the current value: numbers and booleans, numeric text; null is 0.0.
double value_of(const Json& v) {
  if (v.is_null()) return 0.0;
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return vx::py::parse_float(v.get_ref<const std::string&>());
  throw vx::py::TypeError("float() argument must be a string or a real number, not '" + vx::py::str(v) + "'");
}

// A target or top compared with numbers: numbers and booleans only.
double number_of(const Json& v, const char* what) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  // Text ends here even when it is numeric: "80" is accepted by value_of as the current value but
  // refused as a target or maximum.
  throw vx::py::TypeError(std::string("the gauge's ") + what + " must be a number, not " + vx::py::repr(v));
}

}  // namespace

ChartRenderResult build_gauge_chart(const Json& metric_spec, const Json& current_value, const Json& target_value,
                                    const Json& max_value, const Json& title_text, const Json& style) {
  // Kept in a local for the whole build, because gauge_color is a reference into it and is read
  // again when the bar is made.
  const Json ctx = resolve_gauge_style(metric_spec, style);
  const Json& gauge_color = ctx["gauge_color"];
  const auto [low_band, middle_band] = gauge::_gauge_step_colors(gauge_color);

  std::string title;
  // An empty string fails this test and the next one, and so falls through to the metric spec's
  // column.
  if (title_text.is_string() && !title_text.get_ref<const std::string&>().empty()) {
    title = title_text.get<std::string>();
  } else if (is_set(title_text) && !title_text.is_string()) {
    title = detail::text_of(title_text);
  } else {
    // Reached only when title_text gives no title; a null spec passes and ends in the "Gauge"
    // default.
    if (!metric_spec.is_null() && !metric_spec.is_object()) {
      throw vx::py::TypeError("metric_spec must be a mapping");
    }
    const Json& metric_col = entry(metric_spec, "metric_col");
    title = is_set(metric_col) ? detail::text_of(metric_col) : "Gauge";
  }

  const double value = value_of(current_value);
  const bool has_target = !target_value.is_null();
  // The 0.0 used without a target cannot change the scale, since the baseline below includes 0.0
  // anyway.
  const double target = has_target ? number_of(target_value, "target") : 0.0;
  double top;
  if (max_value.is_null()) {
    // The factor leaves room past the larger number: value 50 and target 80 give a top of 96. A
    // value of -5 without a target gives a baseline of 0 and so a top of 100.
    const double baseline = std::max({value, target, 0.0});
    top = baseline <= 0 ? 100.0 : baseline * 1.2;
  } else {
    top = number_of(max_value, "maximum");
  }
  // Catches a passed maximum of 0 or less; a baseline of 0 has already become 100 above.
  if (top <= 0) top = 100.0;

  Json trace = Json::object();
  trace["type"] = "indicator";
  trace["name"] = detail::measure_name(metric_spec, detail::kMetricValue);
  trace["mode"] = has_target ? "gauge+number+delta" : "gauge+number";
  trace["value"] = value;
  trace["domain"] = {{"x", Json::array({0, 1})}, {"y", Json::array({0, 1})}};
  trace["title"] = {{"text", title}, {"font", {{"size", 18}}}};
  if (has_target) trace["delta"] = {{"reference", target_value}};
  Json steps = Json::array();
  // With a top of 96 the bands are 0 to 48 and 48 to 81.6; the last 15 % of the dial gets no band.
  steps.push_back({{"range", Json::array({0, top * 0.5})}, {"color", low_band}});
  steps.push_back({{"range", Json::array({top * 0.5, top * 0.85})}, {"color", middle_band}});
  Json gauge = Json::object();
  gauge["axis"] = {{"range", Json::array({nullptr, top})}};
  gauge["bar"] = {{"color", gauge_color}};
  gauge["steps"] = std::move(steps);
  if (has_target) {
    gauge["threshold"] = {{"line", {{"color", "red"}, {"width", 4}}}, {"thickness", 0.75}, {"value", target_value}};
  }
  trace["gauge"] = std::move(gauge);

  vx::figure::Figure fig;
  fig.add_trace(std::move(trace));
  fig.update_layout({{"template", ctx["template"]}});

  // The target goes in as a JSON cell because it may be null, while the value and the top are
  // plain doubles by now. The top stored is the one the dial uses, after the fallbacks.
  const Json target_cell[] = {target_value};
  Frame row = Frame::from_columns({{"metric_value", vx::frame::Column::float64({value})},
                                   {"target_value", vx::frame::Column::from_json(target_cell)},
                                   {"max_value", vx::frame::Column::float64({top})}});
  return ChartRenderResult{std::move(fig), std::move(row), "", "metric_value"};
}

}  // namespace vx::charts
