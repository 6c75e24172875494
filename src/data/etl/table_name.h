// Dataset ids and store table names: a dataset of subject S with id D lives in the table
// "etl_" + S + "_" + the first 8 characters of D with every "-" turned into "_".
#pragma once

#include "platform/json/json.h"

#include <string>
#include <utility>

namespace vx::etl {

using vx::json::Json;

// (dataset id, table name). The id is `etl_id` in text form when it is a non-empty value, else
// a new random version-4 UUID. Two ids of one subject that share their first 8 characters
// share a table name.
std::pair<std::string, std::string> build_etl_table_name(const Json& subject_id, const Json& etl_id = nullptr);

}  // namespace vx::etl
