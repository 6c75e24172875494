// The metric spec of a posted chart form, and a stored chart made ready for a wizard page.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// The form field "metric_spec" (nullopt when absent) as the metric spec to store: a posted
// JSON object in canonical form; an empty or unreadable text gives the canonical form of
// `fallback`; JSON that is no object gives `fallback` itself, unnormalised. Never merges the two.
Json _parse_metric_spec_from_request(const std::optional<std::string>& raw_value, const Json& fallback = nullptr);

// A deep copy of a stored chart whose metric spec is canonical and carries the chart's title
// and description where it has none, with the metric spec's family as `chart_type` where the
// chart has none. A chart that is no record comes back as it is; the argument never changes.
Json _prepare_chart_for_wizard_edit(const Json& chart);

}  // namespace vx::charts
