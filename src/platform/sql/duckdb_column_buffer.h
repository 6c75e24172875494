// Column values read from a DuckDB result, in one plain vector per storage kind plus a null mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sql/duckdb_types.h"

namespace vx::sql::duckdb {

// Only the vector of `storage` is filled; NULL rows hold 0, false or "" there and 0 in `valid`.
// The vectors are plain so that a data frame can take them over (std::move) without conversion.
struct ColumnBuffer {
  explicit ColumnBuffer(Storage kind = Storage::Int64) : storage(kind) {}

  Storage storage;
  std::vector<std::uint8_t> bools;   // Storage::Bool, 0 or 1
  std::vector<std::int64_t> ints;    // Storage::Int64
  std::vector<std::uint64_t> uints;  // Storage::UInt64
  std::vector<double> doubles;       // Storage::Double
  std::vector<std::string> texts;    // Storage::Text
  std::vector<std::uint8_t> valid;   // one per row: 1 value, 0 NULL
  std::size_t null_count = 0;

  std::size_t size() const noexcept { return valid.size(); }
  bool is_null(std::size_t row) const { return valid[row] == 0; }
  void reserve(std::size_t rows);
  void clear();
};

}  // namespace vx::sql::duckdb
