// Text columns whose values are dates: the store reads them as dates when it groups by time
// ("28.11.2023", "2023-11-28 10:30:00"), so the pages that offer time grains and drill levels
// treat them as date columns, while their stored type stays text.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::dashboards {

using Json = vx::json::Json;

// Sets "date_like": true on each "string" entry of `columns_data` (column entries as
// get_etl_columns_data gives them) whose non-empty values among the first 200 rows of the store
// table `table` all read as dates, in one query. A table that cannot be read marks nothing and
// logs one line naming `etl_id`.
void mark_date_like_columns(Json& columns_data, const Json& table, const std::string& etl_id);

}  // namespace vx::dashboards
