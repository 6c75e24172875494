// The live preview of an unsaved chart: its metric spec drawn from one dataset of a subject
// through the store chart builder, answered as the figure's JSON text. Keeps nothing: no record
// is written, and the builder's skip record dies with the request.
#pragma once

#include "charts/manage/system_charts.h"
#include "platform/json/json.h"

namespace vx::charts {

// `body`: {"metric_spec", "subject_id" (or "subject", a name), "period" (the dataset id)}.
// 200 {"chart_json": "<{"data", "layout"}>", "recommended_hierarchy": []}; otherwise
// {"error": ...} in the reader's language: 400 no metric_spec / missing parameters, 404 an
// unknown subject (also one the user may not see) / no dataset table, 400 with the no-data or
// invalid-metric-spec text, 500 the preview's failure. A body that is no JSON object, and a
// fixture table that cannot be made, fail (the request's 500).
ManageAnswer preview_chart(const Json& body);

}  // namespace vx::charts
