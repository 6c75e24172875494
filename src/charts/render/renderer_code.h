// Chart code text from the render engine: one family's script from a frame's column profile, and
// a metric spec's script through the chart code compiler, which calls the family scripts back
// for the families it does not write itself. The text goes back to the caller; nothing runs it.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <string_view>

namespace vx::charts {

using Json = vx::json::Json;

// {"family", "code"}: the family of `chart_type` (family(); the chart type "distribution" keeps
// its own family) and the text of that family's writer over infer_profile(df), `spec` and
// `style`. An absent or empty spec or style counts as a new empty record; a record `spec` that
// lacks "chart_type" gets `chart_type` written into it, so the caller's record holds the key
// afterwards. `lang` changes nothing. Errors of the profile or the writer reach the caller.
Json generate_renderer_code(const vx::frame::Frame& df, const Json& chart_type, std::string_view lang, Json& spec,
                            const Json& style = nullptr);
Json generate_renderer_code(const vx::frame::Frame& df, const Json& chart_type, std::string_view lang = "tr");

// The compiler's answer for `spec` with generate_renderer_code as its family builder.
Json generate_code_from_metric_spec(const vx::frame::Frame& df, const Json& spec, std::string_view lang = "tr");

}  // namespace vx::charts
