// The chart code compiler: a metric spec and a sample frame become chart code, the pandas and
// Plotly program text that filters and aggregates `data` and draws onto an existing `fig`
// (runner-provided names: data, x_column, pd, go, px, fig). It writes the single-measure line
// and bar code, multi-measure line/area/bar code and scatter code itself and hands every other
// family to a builder the caller gives (the render engine's generate_renderer_code). The text
// is written, stored and shown, never run.
//
// Values go into the text as Python literals: column names and labels as double-quoted strings,
// filter and measure payloads as lists and dicts whose true, false and null are True, False and
// None, style numbers as float literals.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <functional>
#include <string>
#include <string_view>

namespace vx::charts::code {

using Json = vx::json::Json;

// The family builder for the families the compiler does not write: (df, family, lang,
// normalised spec, normalised style) -> a GeneratedChartCode {"family", "code"}.
using NonXyBuilder = std::function<Json(const vx::frame::Frame& df, const std::string& family, std::string_view lang,
                                        const Json& spec, const Json& style)>;

// {"family", "code"}: "line" and "" when `spec` does not normalise to a record; otherwise the
// compiler's own code for line, bar, scatter and multi-measure line/area/bar charts, the
// builder's answer unchanged for the other families, or the family with "" without a builder.
// `lang` reaches the builder only. Errors of the guard, the profile or the builder reach the
// caller.
Json generate_code_from_metric_spec(const vx::frame::Frame& df, const Json& spec, std::string_view lang = "tr",
                                    const NonXyBuilder& non_xy_builder = nullptr);

// The compiler's own normalisation and sections (the chart code writers of the renderer
// families have their own filter snippet).
namespace compiler {

// A record as it is; text parsed as JSON when it holds an object; anything else {}.
Json _normalize_style(const Json& style_raw);
// The same, a record copied.
Json _normalize_presentation(const Json& presentation_raw);
// Equality ("=", "!=", value kept as given) and membership ("in", "not_in", values as trimmed
// texts) filters; ordering operators and unusable entries dropped.
Json _normalize_filters(const Json& filters_raw);
// {"kind": "list", "value": [colours]} from style["colors"], else {"kind": "named", "value":
// one of Plotly's qualitative palette names} from style["palette"] ("Plotly" when unknown).
Json _resolve_palette(const Json& style);

// The filter section narrowing `data_var`, "" when no filter survives normalisation.
std::string _filters_code(const Json& filters, std::string_view data_var = "data");
// "" or "\n\n" + the trend, value-label, reference-line and last-point snippets of `chart_family`.
std::string _presentation_code(std::string_view chart_family, const Json& presentation,
                               std::string_view metric_var = "metric_col", std::string_view x_var = "runtime_x",
                               std::string_view agg_var = "agg");

// A JSON value as a Python literal: None/True/False, numbers as JSON writes them (non-finite
// floats as float('nan') / float('inf')), strings double-quoted with JSON's escapes (non-ASCII
// as \u/\U escapes when `ascii_only`), lists "[a, b]", dicts {"k": v} in stored order.
std::string python_literal(const Json& value, bool ascii_only = false);

}  // namespace compiler
}  // namespace vx::charts::code
