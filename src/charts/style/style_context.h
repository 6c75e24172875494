// The resolved style of one chart: merged style options, template, opacity, palette and the
// one setting of each chart family; and the tones of one colour for single-colour charts.
#pragma once

#include "platform/json/json.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vx::charts {

using Json = vx::json::Json;

// A new object: the entries of the metric spec's "style" (when the metric spec and its style are objects),
// then those of `style_override` (when an object), the override winning key by key (shallow).
// Colours the figure cannot draw ("#12345") are left out of "colors" and the single colour keys,
// each with a "[ChartStyle]" line.
Json merge_style(const Json& metric_spec, const Json& style_override = nullptr);

// {"style": merged, "template": name, "opacity": number, "palette": colours}, a new object.
// template: the style's "template" as text, trimmed ("plotly_white" when unset or blank).
// opacity: the style's "opacity" as a number, numeric texts read with blanks allowed
// (0.85 when unset, zero included; also 0.85 for a value that is no finite number, such as a
// text of letters or a list, rather than failing the chart). Out-of-range values pass.
// palette: _resolve_palette of the merged style.
Json resolve_style_context(const Json& metric_spec, const Json& style_override = nullptr);

// The context with the family's entries added. Numbers (booleans included, texts never) are
// stored as floating point; defaults as written:
//   bar: "bargap" (0.3)                     line, combo: "line_width" (2), "marker_size" (7)
//   area: "line_width" (2)                  scatter: "marker_size" (7)
//   pie: "hole_size" from the key "hole" (0.35)
//   heatmap: "colorscale", the trimmed text of "colorscale" ("Blues" when unset or blank)
//   gauge: "gauge_color", the first trimmed, non-blank item of "colors", else the first
//          palette colour ("#1f77b4" for an empty palette)
Json resolve_bar_style(const Json& metric_spec, const Json& style_override = nullptr);
Json resolve_line_style(const Json& metric_spec, const Json& style_override = nullptr);
Json resolve_combo_style(const Json& metric_spec, const Json& style_override = nullptr);
Json resolve_area_style(const Json& metric_spec, const Json& style_override = nullptr);
Json resolve_scatter_style(const Json& metric_spec, const Json& style_override = nullptr);
Json resolve_pie_style(const Json& metric_spec, const Json& style_override = nullptr);
Json resolve_heatmap_style(const Json& metric_spec, const Json& style_override = nullptr);
Json resolve_gauge_style(const Json& metric_spec, const Json& style_override = nullptr);

// Red, green and blue of "#rrggbb" or "#rgb" (any number of leading "#", digits in any case,
// characters after the sixth ignored, a last pair cut short read as far as it goes).
// Throws vx::py::ValueError for an empty or non-hexadecimal pair ("abcd", "").
std::array<int, 3> _hex_to_rgb(std::string_view hex_color);

// n tones of `base_hex` from light to dark, "#rrggbb" in lower case: tone i blends the colour
// with white at weight min_factor + (1 - min_factor) * i / max(n - 1, 1). n copies of
// `base_hex` unchanged when it is not a readable colour; an empty list when n <= 0.
Json _monochrome_tones(const Json& base_hex, std::int64_t n, double min_factor = 0.25);

}  // namespace vx::charts
