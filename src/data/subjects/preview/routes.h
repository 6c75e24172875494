// The data preview and dataset columns endpoints the pages call, for the main URL map.
#pragma once

#include "app/users/route_guard.h"
#include "platform/json/json.h"

#include <functional>
#include <string>

namespace vx::subjects {

// Marks added to the column entries of a dataset's columns answer (`data`, over the store table
// `table`) by an area above this one: the map families mark the columns whose values are places.
using ColumnMarks = std::function<void(json::Json& data, const std::string& table)>;

// api_get_data_preview and get_etl_columns: any signed-in user, 401 with the translated refusal
// otherwise; subjects and datasets only among those the user may see. `marks`, when given,
// adds its marks to every columns answer.
void register_dataset_preview_routes(const users::ProvideHandler& provide, ColumnMarks marks = {});

}  // namespace vx::subjects
