// Reference lines at one value of an axis, and the x = y identity line of scatter charts.
#include "charts/style/presentation.h"

#include "charts/style/style_values.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>

namespace vx::charts {

using detail::entry;
using detail::is_set;

namespace {

std::string caption_of(const Json& v) { return vx::py::strip(is_set(v) ? detail::text_of(v) : std::string()); }

}  // namespace

void apply_reference_line(Figure& fig, const Json& presentation, std::optional<double> /*y_max*/) {
  if (!presentation.is_object()) return;
  const Json& ref = entry(presentation, "reference_line");
  if (!ref.is_object()) return;
  const Json& value = entry(ref, "value");
  if (value.is_null()) return;
  // NaN and infinities have no place on an axis: no line, as for a value that is no number.
  const std::optional<double> ref_value = detail::to_float(value);
  if (!ref_value || !std::isfinite(*ref_value)) return;

  vx::figure::SpanningLine line;
  line.line = {{"color", detail::text_setting(entry(ref, "color"), "#DC2626")},
               {"dash", detail::text_setting(entry(ref, "dash"), "dash")}};
  const std::string label = caption_of(entry(ref, "label"));
  if (!label.empty()) line.annotation_text = label;
  const std::string axis = vx::py::lower(detail::text_setting(entry(ref, "axis"), "y"));
  if (axis == "x") {
    line.annotation_position = "top right";  // hanging from the top end, to its right
    fig.add_vline(*ref_value, line);
  } else {
    line.annotation_position = "right";  // beside the right end, centred on the line
    fig.add_hline(*ref_value, line);
  }
}

void apply_identity_line(Figure& fig, const Frame* df, std::string_view x_col, std::string_view y_col,
                         const Json& presentation) {
  if (!presentation.is_object()) return;
  const Json& setting = entry(presentation, "identity_line");
  if (!is_set(setting) || !df || df->empty() || x_col.empty() || y_col.empty() || !df->has_column(x_col) ||
      !df->has_column(y_col)) {
    return;
  }
  static const Json kNoSettings = Json::object();
  const Json& cfg = setting.is_object() ? setting : kNoSettings;
  if (setting.is_object() && cfg.contains("enabled") && !is_set(cfg["enabled"])) return;

  const std::vector<double> xs = detail::numbers_of(df->column(x_col));
  const std::vector<double> ys = detail::numbers_of(df->column(y_col));
  bool any = false;
  double lo = 0, hi = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // Only pairs with a finite number on both axes count.
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    const double a = std::min(xs[i], ys[i]), b = std::max(xs[i], ys[i]);
    lo = any ? std::min(lo, a) : a;
    hi = any ? std::max(hi, b) : b;
    any = true;
  }
  if (!any) return;
  if (lo == hi) {
    lo -= 1.0;
    hi += 1.0;
  }
  const std::string color = detail::text_setting(entry(cfg, "color"), "#64748B");
  fig.add_shape({{"type", "line"},
                 {"x0", lo},
                 {"y0", lo},
                 {"x1", hi},
                 {"y1", hi},
                 {"line", {{"color", color}, {"dash", detail::text_setting(entry(cfg, "dash"), "dot")}, {"width", 2}}}});
  const std::string label = caption_of(entry(cfg, "label"));
  if (!label.empty()) {
    fig.add_annotation({{"x", hi},
                        {"y", hi},
                        {"text", label},
                        {"showarrow", false},
                        {"xanchor", "right"},
                        {"yanchor", "bottom"},
                        {"font", {{"color", color}}},
                        {"bgcolor", "rgba(255,255,255,0.85)"}});
  }
}

}  // namespace vx::charts
