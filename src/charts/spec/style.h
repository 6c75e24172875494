// The "style" and "presentation" blocks of a metric spec, reduced to the keys and values
// the chart renderers read. A listed key with a usable value is kept in its allowed form;
// everything else is left out. Renderer settings outside these lists (orientation, opacity,
// bar gaps, ...) are honoured only for charts stored in the older single-measure form.
//
// style: "palette" (ocean, bold, vibrant, pastel, vivid, corporate), "color_scheme" (default,
// monochrome), "colors" (non-blank texts as given), "template" (trimmed text).
// presentation: "reference_line" {"axis", "value", "label"[, "color"]}, "identity_line"
// {"enabled", "label", "color"}, "quadrants" {"enabled"[, "x_value", "y_value",
// "threshold_mode", "labels"]}, "overlay_line", "show_labels" (end, inside, all),
// "annotate_last_point".
#pragma once

#include "platform/json/json.h"

namespace vx::charts {

using Json = vx::json::Json;

// A new record; the empty record when `raw` is not a record.
Json _sanitize_style(const Json& raw);
Json _sanitize_presentation(const Json& raw);

}  // namespace vx::charts
