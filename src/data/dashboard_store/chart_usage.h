// Which dashboards show each system chart: the chart administration list marks charts in use and
// names their dashboards, and deleting a chart that a dashboard shows is refused.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::dashboards {

using vx::json::Json;

// The system chart id one chart reference names: "system_<id>" gives the trimmed part after the
// first "_", "user_..." and empty references give "", any other text (a bare id such as "12")
// is itself the id. Whole numbers read as their decimal text; no conversion to a number, so
// "system_012" names "012", which chart 12 does not match.
std::string _extract_system_chart_id(const Json& chart_ref);

// System chart id text -> the names of the dashboards that show it ("Chart" widgets by their
// `data-chart-id`, "Slideshow" widgets by every entry of `data-slideshow-charts`, a JSON list
// or its text), trimmed, each once, in plain code-point order. Dashboards without a name count
// for nothing; charts that no dashboard shows have no key. Reads nothing else, never fails on
// the content of `dashboards`.
Json _build_chart_dashboard_usage_map(const Json& dashboards);

}  // namespace vx::dashboards
