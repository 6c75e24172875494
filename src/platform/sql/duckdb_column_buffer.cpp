// Column values read from a DuckDB result.
#include "platform/sql/duckdb_column_buffer.h"

namespace vx::sql::duckdb {

// Reserves room in the null mask and the one vector the storage kind uses, and empties the buffer
// for the next batch.
void ColumnBuffer::reserve(std::size_t rows) {
  valid.reserve(rows);
  switch (storage) {
    case Storage::Bool: bools.reserve(rows); break;
    case Storage::Int64: ints.reserve(rows); break;
    case Storage::UInt64: uints.reserve(rows); break;
    case Storage::Double: doubles.reserve(rows); break;
    case Storage::Text: texts.reserve(rows); break;
  }
}

// The storage kind stays, and the vectors keep their capacity, so refilling needs no new
// reserve().
void ColumnBuffer::clear() {
  bools.clear();
  ints.clear();
  uints.clear();
  doubles.clear();
  texts.clear();
  valid.clear();
  null_count = 0;
}

}  // namespace vx::sql::duckdb
