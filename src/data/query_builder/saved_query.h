// The saved query of a subject (an entry of its "queries" list in subjects.json): the SQL an
// administrator keeps, on the connection its diagram names, and from which datasets are built
// (their "source_query_id" is the query's "id").
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <string>

namespace vx::query_builder {

// A new record with exactly the keys id (a new version-4 UUID), name, sql, diagram_data,
// created_at (now, local ISO 8601) and created_by, in that order.
vx::json::Json new_saved_query(const vx::json::Json& name, const vx::json::Json& sql, const vx::json::Json& diagram_data,
                               const vx::json::Json& user_id);

// A new dataset record built whole from the saved query `source_query_id` (an entry of a
// subject's "etl" list) and marked auto-generated: exactly the keys id, name, source_query_id,
// steps, duckdb_table, row_count, created_at, created_by, last_refreshed and
// is_auto_generated (true), in that order; both times are now, local ISO 8601.
vx::json::Json new_generated_dataset(const vx::json::Json& id, const std::string& name,
                                     const vx::json::Json& source_query_id, const vx::json::Json& steps,
                                     const std::string& duckdb_table, std::int64_t row_count,
                                     const vx::json::Json& user_id);

// The connection id a saved query's diagram names (its "connectionId" in text form); empty when
// the diagram is no object or names none.
std::string diagram_connection_id(const vx::json::Json& diagram_data);

}  // namespace vx::query_builder
