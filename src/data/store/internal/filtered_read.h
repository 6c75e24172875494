// The steps every filtered read of store_query.h takes before its own answer: the table
// reference normalised, the column metadata read, the read's statement built over them and run.
#pragma once

#include <optional>
#include <string_view>

#include "data/store/query_building.h"
#include "data/store/shared_read.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"

namespace vx::store {

template <class Query>
using StatementBuilder = SqlStatement (*)(std::string_view table_ref, const ColumnMetadata& meta, const Query& query);

// The read's statement over the normalised table reference and its column metadata. Fails as
// the reference, the metadata or the builder fail, in that order.
template <class Query>
SqlStatement filtered_statement(StoreConnection& conn, std::optional<std::string_view> table_name, const Query& query,
                                StatementBuilder<Query> build) {
  const std::string table_ref = normalize_table_reference(table_name);
  const ColumnMetadata meta = _get_table_column_metadata(conn, table_name);
  return build(table_ref, meta, query);
}

// The statement run; fails as filtered_statement or the query fail.
template <class Query>
sql::duckdb::Result run_filtered_read(StoreConnection& conn, std::optional<std::string_view> table_name,
                                      const Query& query, StatementBuilder<Query> build) {
  const SqlStatement st = filtered_statement(conn, table_name, query, build);
  return conn.query(st.sql, st.params);
}

// The same read into a frame, shared with the same read running now on another thread
// (shared_read.h).
template <class Query>
frame::Frame read_filtered_frame(StoreConnection& conn, std::optional<std::string_view> table_name, const Query& query,
                                 StatementBuilder<Query> build) {
  const SqlStatement st = filtered_statement(conn, table_name, query, build);
  return read_shared_frame(conn, st.sql, st.params);
}

}  // namespace vx::store
