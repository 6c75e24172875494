// Style context and family style defaults.
#include "charts/style/style_context.h"

#include "charts/common/palette.h"
#include "charts/style/style_values.h"
#include "platform/figure/validate.h"
#include "platform/log/setup.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx::charts {

using detail::entry;
using detail::is_set;

namespace {

// The type test comes first because the text is then read by reference as a string.
bool usable_color(const Json& c) { return c.is_string() && vx::figure::is_color_text(c.get_ref<const std::string&>()); }

void log_dropped(const Json& color) {
  vx::log::print("[ChartStyle] Colour ignored, not a colour the figure can draw: " + vx::py::repr(color));
}

// A colour the figure refuses fails the whole chart: each such colour is left out here, where the
// style is read, so the chart draws with the remaining colours or the palette.
void drop_unusable_colors(Json& style) {
  // The list is judged entry by entry and rebuilt beside the original, so nothing is erased while
  // it is being iterated. Blank texts are dropped without a log line. If no entry survives,
  // "colors" stays as an empty list, which readers must expect.
  if (const auto colors = style.find("colors"); colors != style.end() && colors->is_array()) {
    Json kept = Json::array();
    for (const Json& c : *colors) {
      if (usable_color(c)) {
        kept.push_back(c);
      } else if (!(c.is_string() && vx::py::strip(c.get_ref<const std::string&>()).empty())) {
        log_dropped(c);
      }
    }
    if (kept.size() != colors->size()) *colors = std::move(kept);
  }
  // Single colours are judged by their stripped text, but a colour that passes is stored
  // unchanged. Values that are blank or no text are left alone. After an erase the iterator is not
  // used again; the next key starts with a new find.
  for (const char* key : {"barColor", "color", "seriesColor", "primaryColor"}) {
    const auto it = style.find(key);
    if (it == style.end() || !it->is_string() || vx::py::strip(it->get_ref<const std::string&>()).empty()) continue;
    if (!vx::figure::is_color_text(vx::py::strip(it->get_ref<const std::string&>()))) {
      log_dropped(*it);
      style.erase(it);
    }
  }
}

}  // namespace

// The merge is one level deep: an override key replaces the whole value of the metric spec, so an
// override "colors" list is not combined with the one in the spec, and a null override replaces
// too. Colours are checked after the merge, so a refused override colour does not bring the spec's
// colour back.
Json merge_style(const Json& metric_spec, const Json& style_override) {
  Json merged = Json::object();
  const Json& spec_style = entry(metric_spec, "style");
  // Copied, so that dropping colours does not alter the metric spec.
  if (spec_style.is_object()) merged = spec_style;
  if (style_override.is_object()) {
    for (auto it = style_override.begin(); it != style_override.end(); ++it) merged[it.key()] = *it;
  }
  drop_unusable_colors(merged);
  return merged;
}

namespace {

double opacity_of(const Json& v) {
  if (!is_set(v)) return 0.85;
  // A value that is no usable number would fail every chart drawn with this metric spec: take the default.
  const std::optional<double> d = detail::to_float(v);
  return d && std::isfinite(*d) ? *d : 0.85;
}

// The numeric rule: a number (booleans included) as floating point, else the default as given.
Json number_or(const Json& style, const char* key, Json fallback) {
  // Text is not converted here: "3" takes the fallback, while true gives 1.0. The fallback keeps
  // its own type, so a default of 2 stays a whole number.
  const Json& v = entry(style, key);
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  return fallback;
}

}  // namespace

// Builds the context that all the family resolvers below extend with their own keys.
Json resolve_style_context(const Json& metric_spec, const Json& style_override) {
  Json style = merge_style(metric_spec, style_override);
  std::string template_name = detail::text_setting(entry(style, "template"), "plotly_white");
  const double opacity = opacity_of(entry(style, "opacity"));
  // The template, opacity and palette must be read before `style` is moved into the context, since
  // the move leaves nothing reliable to read.
  Json palette = _resolve_palette(style);
  Json ctx = Json::object();
  ctx["style"] = std::move(style);
  ctx["template"] = std::move(template_name);
  ctx["opacity"] = opacity;
  ctx["palette"] = std::move(palette);
  return ctx;
}

Json resolve_bar_style(const Json& metric_spec, const Json& style_override) {
  Json ctx = resolve_style_context(metric_spec, style_override);
  // Read from the merged style inside the context, so an override applies to this value as well.
  // The resolvers below work the same way.
  Json bargap = number_or(ctx["style"], "bargap", 0.3);
  ctx["bargap"] = std::move(bargap);
  return ctx;
}

Json resolve_line_style(const Json& metric_spec, const Json& style_override) {
  Json ctx = resolve_style_context(metric_spec, style_override);
  Json line_width = number_or(ctx["style"], "line_width", 2);
  Json marker_size = number_or(ctx["style"], "marker_size", 7);
  ctx["line_width"] = std::move(line_width);
  ctx["marker_size"] = std::move(marker_size);
  return ctx;
}

// Combination charts share the line settings, so a change to resolve_line_style affects both.
Json resolve_combo_style(const Json& metric_spec, const Json& style_override) {
  return resolve_line_style(metric_spec, style_override);
}

Json resolve_area_style(const Json& metric_spec, const Json& style_override) {
  Json ctx = resolve_style_context(metric_spec, style_override);
  Json line_width = number_or(ctx["style"], "line_width", 2);
  ctx["line_width"] = std::move(line_width);
  return ctx;
}

Json resolve_scatter_style(const Json& metric_spec, const Json& style_override) {
  Json ctx = resolve_style_context(metric_spec, style_override);
  Json marker_size = number_or(ctx["style"], "marker_size", 7);
  ctx["marker_size"] = std::move(marker_size);
  return ctx;
}

Json resolve_pie_style(const Json& metric_spec, const Json& style_override) {
  Json ctx = resolve_style_context(metric_spec, style_override);
  // The style key is "hole", but the context key is "hole_size".
  Json hole_size = number_or(ctx["style"], "hole", 0.35);
  ctx["hole_size"] = std::move(hole_size);
  return ctx;
}

Json resolve_heatmap_style(const Json& metric_spec, const Json& style_override) {
  Json ctx = resolve_style_context(metric_spec, style_override);
  std::string colorscale = detail::text_setting(entry(ctx["style"], "colorscale"), "Blues");
  ctx["colorscale"] = std::move(colorscale);
  return ctx;
}

// The first "colors" entry with text wins, then the first palette colour, then the fixed blue. The
// list has already been filtered by merge_style, so its first entry is the first colour that was
// kept.
Json resolve_gauge_style(const Json& metric_spec, const Json& style_override) {
  Json ctx = resolve_style_context(metric_spec, style_override);
  const Json& palette = ctx["palette"];
  Json color = palette.is_array() && !palette.empty() ? palette[0] : Json("#1f77b4");
  const Json& colors = entry(ctx["style"], "colors");
  if (colors.is_array() && !colors.empty()) {
    std::string first = vx::py::strip(detail::text_of(colors[0]));
    if (!first.empty()) color = std::move(first);
  }
  // Added only after the last use of `palette` and `colors`, which refer into the same object.
  ctx["gauge_color"] = std::move(color);
  return ctx;
}

// Reads three pairs of hex digits into values from 0 to 255. The short form is doubled first:
// "#abc" becomes "aabbcc", giving 170, 187, 204. Anything after the sixth digit is ignored, and a
// bad digit or a missing pair is a ValueError.
std::array<int, 3> _hex_to_rgb(std::string_view hex_color) {
  while (!hex_color.empty() && hex_color.front() == '#') hex_color.remove_prefix(1);
  std::string digits(hex_color);
  if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<int, 3> rgb{};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t at = 2 * k;
    // The last pair may be a single digit, which counts by itself: "12345" ends in 5.
    const std::string_view pair = at < digits.size() ? std::string_view(digits).substr(at, 2) : std::string_view();
    if (pair.empty()) throw vx::py::ValueError("invalid literal for int() with base 16: ''");
    int v = 0;
    for (char c : pair) {
      const int d = value(c);
      if (d < 0) throw vx::py::ValueError("invalid literal for int() with base 16: '" + std::string(pair) + "'");
      v = v * 16 + d;
    }
    rgb[k] = v;
  }
  return rgb;
}

// Mixes the base colour with white, from the lightest tone to the base itself. Black with n = 3
// and min_factor 0.5 uses the factors 0.5, 0.75 and 1, giving "#7f7f7f", "#3f3f3f" and "#000000".
Json _monochrome_tones(const Json& base_hex, std::int64_t n, double min_factor) {
  Json tones = Json::array();
  if (n <= 0) return tones;
  std::array<int, 3> rgb{};
  try {
    // Thrown only to reach the handler below, so a value that is no text and a text that is no hex
    // colour end alike: n unchanged copies of the base.
    if (!base_hex.is_string()) throw vx::py::TypeError("not a colour text");
    rgb = _hex_to_rgb(base_hex.get_ref<const std::string&>());
  } catch (const vx::py::Error&) {
    for (std::int64_t i = 0; i < n; ++i) tones.push_back(base_hex);
    return tones;
  }
  // At least 1, so that n = 1 does not divide by zero; the lone tone then gets min_factor, not the
  // full base colour.
  const double steps = static_cast<double>(std::max<std::int64_t>(n - 1, 1));
  for (std::int64_t i = 0; i < n; ++i) {
    const double factor = min_factor + (1.0 - min_factor) * (static_cast<double>(i) / steps);
    char buf[32];
    int ch[3];
    // The cast drops the fraction. With min_factor from 0 to 1 each channel stays within 0 to 255
    // and so fits two hex digits.
    for (int k = 0; k < 3; ++k) ch[k] = static_cast<int>(255.0 * (1.0 - factor) + rgb[k] * factor);
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(ch[0]), static_cast<unsigned>(ch[1]),
                  static_cast<unsigned>(ch[2]));
    tones.push_back(std::string(buf));
  }
  return tones;
}

}  // namespace vx::charts
