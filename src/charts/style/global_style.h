// The global style pass: recolours a finished figure, trace by trace, from the chart's palette.
#pragma once

#include "platform/figure/figure.h"
#include "platform/json/json.h"

#include <cstdint>

namespace vx::charts {

using Json = vx::json::Json;

// Recolours the traces of `fig` in place from the palette of resolve_style_context(metric_spec,
// style_override); does nothing when the merged style has no entries. Single-colour mode
// ("monochrome" colour scheme, or a one-colour palette) uses the first colour for everything
// and gives the lone bar trace of a non-"combo" chart one tone per bar, light to dark. Bars,
// scatter lines and markers, pie slices, funnels, box/violin/histogram and indicator gauge bars
// are coloured; other trace types keep their colours but count for the colour positions.
// A trace whose colour the figure refuses keeps what it had.
void apply_global_style(vx::figure::Figure& fig, const Json& metric_spec, const Json& style_override = nullptr);

// Points of a trace: the length of its first present "x", "y", "labels" or "values"; 0 when
// none has one.
std::int64_t _point_count(const Json& trace);

}  // namespace vx::charts
