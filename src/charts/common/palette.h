// The built-in colour palettes and the palette a chart's style asks for.
#pragma once

#include "platform/json/json.h"

#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

struct NamedPalette {
  std::string_view name;
  std::vector<std::string_view> colors;  // "#RRGGBB", upper-case digits
};

// "vivid" (the default and the fallback), "corporate", "ocean", "pastel", "vibrant", "bold".
const std::vector<NamedPalette>& PALETTES();

// The colour list of a style mapping, never empty: its `colors` list itself when that is a
// non-empty list (entries unchecked); else the first of `barColor`, `color`, `seriesColor`,
// `primaryColor` that is a text with non-blank content, trimmed, as a one-colour list; else
// the palette named by `palette` (trimmed, any letter case; unknown: "vivid"), reduced to its
// first colour when `color_scheme` is "monochrome" (trimmed, any letter case).
// A style that is not an object is TypeError.
Json _resolve_palette(const Json& style);

}  // namespace vx::charts
