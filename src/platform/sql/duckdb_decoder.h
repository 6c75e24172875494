// Turning DuckDB result vectors into ColumnBuffer values (internal to the reader).
#pragma once

#include <duckdb.h>

#include <string>
#include <vector>

#include "platform/sql/duckdb_column_buffer.h"
#include "platform/sql/duckdb_types.h"

namespace vx::sql::duckdb::detail {

// What is needed to read one column, worked out once per result from its logical type.
struct Decoder {
  Type type = Type::Invalid;
  duckdb_type internal = DUCKDB_TYPE_INVALID;  // storage of DECIMAL and ENUM values
  std::uint8_t width = 0;
  std::uint8_t scale = 0;
  idx_t array_size = 0;
  std::vector<std::string> labels;  // ENUM dictionary
  std::vector<std::string> names;   // STRUCT and UNION member names
  std::vector<Decoder> children;    // LIST/ARRAY element; MAP key and value; STRUCT/UNION members

  static Decoder from(duckdb_logical_type type);
};

// Appends `count` rows of `vector` (a flat vector of a result chunk) to `out`.
void decode_column(const Decoder& decoder, duckdb_vector vector, idx_t count, ColumnBuffer& out);

// Appends the JSON text of row `row` of `vector`.
void append_json(const Decoder& decoder, duckdb_vector vector, idx_t row, std::string& out);

}  // namespace vx::sql::duckdb::detail
