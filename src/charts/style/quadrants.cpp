// The quadrant overlay of scatter charts: axes centred on two thresholds, four tinted fields
// with optional captions, and the two threshold lines.
#include "charts/style/presentation.h"

#include "charts/style/style_values.h"
#include "platform/py/numbers.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>

namespace vx::charts {

using detail::entry;
using detail::is_set;

// For example, "#F59E0B" with alpha 0.08 gives "rgba(245,158,11,0.08)". A colour that rrggbb_of
// cannot read turns grey but keeps the requested alpha.
std::string _rgba(const Json& hex_color, double alpha) {
  const std::string tail = vx::py::float_str(alpha) + ")";
  const std::optional<std::array<int, 3>> rgb = detail::rrggbb_of(hex_color);
  if (!rgb) return "rgba(148,163,184," + tail;
  const auto& [r, g, b] = *rgb;
  return "rgba(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," + tail;
}

namespace {

// One tinted field. `name` is also the key looked up in the "colors" and "labels" settings; the
// corners are fractions of the plot area, not data values.
struct QuadrantDef {
  const char* name;
  double x0, x1, y0, y1;
  const char* color;
};

// The fields meet at 0.5, which matches the thresholds only because apply_quadrants centres both
// axes on them. Changing one side means changing the other.
constexpr QuadrantDef kQuadrants[] = {
    {"top_left", 0.0, 0.5, 0.5, 1.0, "#F59E0B"},
    {"top_right", 0.5, 1.0, 0.5, 1.0, "#EF4444"},
    {"bottom_left", 0.0, 0.5, 0.0, 0.5, "#94A3B8"},
    {"bottom_right", 0.5, 1.0, 0.0, 0.5, "#10B981"},
};

// Takes a copy because it sorts. The list must not be empty, or `n / 2 - 1` would wrap; the caller
// has returned by then. An even count averages the middle two: 1, 3, 10, 20 gives 6.5.
double median(std::vector<double> v) {
  const std::size_t n = v.size();
  std::sort(v.begin(), v.end());
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The converted value bounded to [lo, hi]; a value that is no number lands on `hi`, since only
// a value strictly inside a bound passes it.
double bounded(const Json& v, double fallback, double lo, double hi) {
  // A value that cannot be converted takes the fallback, while one out of range is moved to the
  // nearer bound: an opacity of 0.5 becomes 0.25, and -1 becomes 0.
  const std::optional<double> d = detail::to_float(v);
  if (!d) return fallback;
  const double t = *d < hi ? *d : hi;
  return t > lo ? t : lo;
}

}  // namespace

// Every check that can give up comes before the first change to the figure, so an early return
// leaves it untouched. After that the order is axis ranges, then tinted fields with captions, then
// threshold lines.
void apply_quadrants(Figure& fig, const Frame* df, std::string_view x_col, std::string_view y_col,
                     const Json& presentation) {
  if (!presentation.is_object()) return;
  const Json& setting = entry(presentation, "quadrants");
  if (!is_set(setting)) return;
  static const Json kNoSettings = Json::object();
  const Json& cfg = setting.is_object() ? setting : kNoSettings;
  // A settings object without "enabled" counts as switched on; only a present "enabled" that is
  // not set turns the overlay off.
  if (cfg.contains("enabled") && !is_set(cfg["enabled"])) return;
  if (!df || df->num_rows() == 0 || x_col.empty() || y_col.empty() || !df->has_column(x_col) ||
      !df->has_column(y_col)) {
    return;
  }

  const std::vector<double> all_x = detail::numbers_of(df->column(x_col));
  const std::vector<double> all_y = detail::numbers_of(df->column(y_col));
  std::vector<double> xs, ys;
  // The two lists are read by the same row index, and a row is kept or dropped as a pair, so both
  // thresholds are computed from the same rows.
  for (std::size_t i = 0; i < all_x.size(); ++i) {
    // Infinite values cannot be placed on an axis either; they count as missing.
    if (std::isfinite(all_x[i]) && std::isfinite(all_y[i])) {
      xs.push_back(all_x[i]);
      ys.push_back(all_y[i]);
    }
  }
  // Needed before the extremes are read: minmax_element on an empty list returns the end iterator,
  // which must not be dereferenced.
  if (xs.empty()) return;
  auto [x_lo, x_hi] = std::minmax_element(xs.begin(), xs.end());
  auto [y_lo, y_hi] = std::minmax_element(ys.begin(), ys.end());
  double x_min = *x_lo, x_max = *x_hi, y_min = *y_lo, y_max = *y_hi;
  // When all points share one value, say 5, the range is widened to 4..6 so that the axis has a
  // width. The midrange stays 5.
  if (x_min == x_max) {
    x_min -= 1.0;
    x_max += 1.0;
  }
  if (y_min == y_max) {
    y_min -= 1.0;
    y_max += 1.0;
  }

  // "threshold_mode" wins over "mode". Any word other than the three midrange names below means
  // the median.
  const Json& mode_setting = is_set(entry(cfg, "threshold_mode")) ? entry(cfg, "threshold_mode") : entry(cfg, "mode");
  const std::string mode = vx::py::lower(vx::py::strip(is_set(mode_setting) ? detail::text_of(mode_setting) : "median"));
  const bool midrange = mode == "midrange" || mode == "equal" || mode == "balanced";
  // An explicit value wins over the mode. For 1, 2 and 9 the median is 2 and the midrange 5, so an
  // outlier pulls the midrange much further.
  auto threshold = [&](const char* key, const std::vector<double>& values, double lo, double hi) -> std::optional<double> {
    const Json& explicit_value = entry(cfg, key);
    if (explicit_value.is_null()) return midrange ? (lo + hi) / 2.0 : median(values);
    // A threshold that is no finite number cannot centre an axis: no overlay.
    const std::optional<double> d = detail::to_float(explicit_value);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
  };
  const std::optional<double> x_thr = threshold("x_value", xs, x_min, x_max);
  const std::optional<double> y_thr = threshold("y_value", ys, y_min, y_max);
  if (!x_thr || !y_thr) return;

  const std::string line_color = detail::text_setting(entry(cfg, "line_color"), "#64748B");
  const std::string line_dash = detail::text_setting(entry(cfg, "line_dash"), "dot");
  const double fill_opacity = cfg.contains("fill_opacity") ? bounded(cfg["fill_opacity"], 0.08, 0.0, 0.25) : 0.08;
  const double line_width = cfg.contains("line_width") ? bounded(cfg["line_width"], 2.0, 1.0, 4.0) : 2.0;
  static const Json kNone = Json::object();
  const Json& colors = entry(cfg, "colors").is_object() ? entry(cfg, "colors") : kNone;
  const Json& labels = entry(cfg, "labels").is_object() ? entry(cfg, "labels") : kNone;

  // The larger distance from the threshold to either extreme, plus 5 percent, is used on both
  // sides, so all points fit and the threshold sits in the middle. Data from 0 to 100 with
  // threshold 30 gives 70 * 1.05 = 73.5, hence -43.5 to 103.5. The tiny minimum keeps the range
  // from collapsing.
  const double half_x = std::max({*x_thr - x_min, x_max - *x_thr, 1e-9}) * 1.05;
  const double half_y = std::max({*y_thr - y_min, y_max - *y_thr, 1e-9}) * 1.05;
  fig.update_layout({{"xaxis", {{"range", {*x_thr - half_x, *x_thr + half_x}}}},
                     {"yaxis", {{"range", {*y_thr - half_y, *y_thr + half_y}}}}});

  for (const QuadrantDef& q : kQuadrants) {
    const Json color = colors.contains(q.name) ? colors[q.name] : Json(q.color);
    // Placed in plot fractions and below the traces, so the tint does not cover the points.
    fig.add_shape({{"type", "rect"},
                   {"x0", q.x0},
                   {"x1", q.x1},
                   {"y0", q.y0},
                   {"y1", q.y1},
                   {"xref", "paper"},
                   {"yref", "paper"},
                   {"line", {{"width", 0}}},
                   {"fillcolor", _rgba(color, fill_opacity)},
                   {"layer", "below"}});
    const Json& label = entry(labels, q.name);
    const std::string caption = vx::py::strip(is_set(label) ? detail::text_of(label) : std::string());
    if (!caption.empty()) {
      // The caption sits in the centre of its field, for example at 0.25, 0.75 for "top_left".
      fig.add_annotation({{"x", (q.x0 + q.x1) / 2.0},
                          {"y", (q.y0 + q.y1) / 2.0},
                          {"xref", "paper"},
                          {"yref", "paper"},
                          {"text", caption},
                          {"showarrow", false},
                          {"font", {{"color", "#334155"}, {"size", 11}}},
                          {"bgcolor", "rgba(255,255,255,0.86)"},
                          {"bordercolor", "rgba(148,163,184,0.35)"},
                          {"borderwidth", 1},
                          {"borderpad", 4}});
    }
  }
  // These lines are placed at data values, unlike the fields, and fall on the field borders
  // because of the ranges set above. Both share one style.
  vx::figure::SpanningLine line;
  line.line = {{"color", line_color}, {"dash", line_dash}, {"width", line_width}};
  fig.add_vline(*x_thr, line);
  fig.add_hline(*y_thr, line);
}

}  // namespace vx::charts
