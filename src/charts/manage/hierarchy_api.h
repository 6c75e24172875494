// The browser's checks of a drill-down hierarchy edited for a dataset, and the default hierarchy
// of a dataset. Datasets are found only among the subjects the user may see; any other id reads
// as a dataset without columns.
#pragma once

#include "charts/manage/system_charts.h"
#include "platform/json/json.h"

namespace vx::charts {

// `body`: {"etl_id", "levels"} (null, false, 0, {} and [] count as {}). 200 or 400
// {"valid", "levels", "errors"} with one text per error in the request's language; 400 without
// a dataset id. py::TypeError for another body.
ManageAnswer validate_hierarchy(const Json& body);
// 200 {"levels"}, 400 {"error": "Missing etl_id", "levels": []} for an empty id. A dataset
// proposed by a date column (a text column holding dates included) gets its year, month and day.
ManageAnswer infer_hierarchy(const std::string& etl_id);

// The text of one validation error record (a text stays as it is).
std::string to_localized_error(const Json& error);

}  // namespace vx::charts
