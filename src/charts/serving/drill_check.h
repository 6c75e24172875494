// The designer's check of a chart widget's drill levels: every level a click may go down to must
// be one the chart data endpoint draws for that chart.
#pragma once

#include "platform/json/json.h"
#include "platform/web/response.h"

namespace vx::charts {

using vx::json::Json;

// `body`: {"chart_id": a chart reference ("system_2"), "levels": [{"column", "operation"}, ...]}.
// 200 {"valid": true, "errors": []} when every level names a column of the chart's dataset, no
// (column, operation) pair repeats and the chart may be drilled to each level's column; else 200
// {"valid": false, "errors": [one text per refused level, in the request's language]} (a refusal
// is an answer, not a failed request). 404 for a chart the user may not see; 400 for a body
// without a list of levels.
web::Response check_chart_hierarchy_api(const Json& body);

}  // namespace vx::charts
