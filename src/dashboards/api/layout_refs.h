// The system charts a dashboard layout shows: the "system_<id>" references of its Chart
// widgets and of the chart lists of its Slideshow widgets. Personal charts ("user_<id>"), bare
// ids and references whose id is no whole number count for nothing.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vx::dashboards {

using Json = vx::json::Json;

// The chart references of a layout as their trimmed texts, in layout order: each Chart widget's
// `data-chart-id` and each entry of each Slideshow widget's chart list. Never fails.
std::vector<std::string> layout_chart_references(const Json& layout);

// The ids, ascending; empty for a layout that is not a list. Never fails.
std::set<std::int64_t> _extract_system_chart_ids_from_layout(const Json& layout);
std::set<std::int64_t> _extract_system_chart_ids_from_layout(const Json* layout);

}  // namespace vx::dashboards
