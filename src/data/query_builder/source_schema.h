// The tables of a data source with their columns, data types and key flags, for the query
// editor.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::query_builder {

// {"provider": key, "schema": {table: [{"name", "type", "pk"}, ...]}} or {"error": text}.
// "pk" marks columns of the primary key or of a unique index or constraint.
vx::json::Json get_schema_info(const std::string& connection_id);

}  // namespace vx::query_builder
