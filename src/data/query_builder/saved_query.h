// The saved query of a subject (an entry of its "queries" list in subjects.json): the SQL an
// administrator keeps, on the connection its diagram names, and from which datasets are built
// (their "source_query_id" is the query's "id").
#pragma once

#include "platform/json/json.h"

namespace vx::query_builder {

// A new record with exactly the keys id (a new version-4 UUID), name, sql, diagram_data,
// created_at (now, local ISO 8601) and created_by, in that order.
vx::json::Json new_saved_query(const vx::json::Json& name, const vx::json::Json& sql, const vx::json::Json& diagram_data,
                               const vx::json::Json& user_id);

// The connection id a saved query's diagram names (its "connectionId" in text form); empty when
// the diagram is no object or names none.
std::string diagram_connection_id(const vx::json::Json& diagram_data);

}  // namespace vx::query_builder
