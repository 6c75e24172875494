// Look-and-feel lookups of a metric spec: its presentation options and its style triple.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// The metric spec's "presentation" object itself (not a copy) when it is an object, else an empty
// object. A spec that is not an object is vx::py::TypeError.
const Json& resolve_presentation(const Json& metric_spec);

struct StyleTriple {
  std::string template_name;  // "plotly_white" unless the style names another
  double opacity = 0.85;
  Json palette;  // never empty
};

// Template, opacity and palette of resolve_style_context(metric_spec); any value is accepted
// (one that is not an object is a metric spec without style).
StyleTriple resolve_style(const Json& metric_spec);

}  // namespace vx::charts
