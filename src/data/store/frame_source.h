// A data frame exposed to SQL: the table source behind "temp_df_view" and the other
// registered frame names.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/frame/frame.h"
#include "platform/sql/duckdb_connection.h"

namespace vx::store {

// Column types: int64 BIGINT, float64 DOUBLE (NaN is NULL), bool BOOLEAN, text VARCHAR,
// datetime TIMESTAMP (NaT is NULL), object columns by their values: only booleans BOOLEAN,
// only integers BIGINT, only numbers DOUBLE, else VARCHAR (texts as themselves, other values as
// JSON text); missing values are NULL.
class FrameSource : public sql::duckdb::TableSource {
 public:
  explicit FrameSource(frame::Frame df);
  std::vector<sql::duckdb::SourceColumn> columns() const override;
  std::size_t row_count() const override { return count_; }
  void fill(sql::duckdb::TableChunk& chunk, std::size_t offset, std::size_t count) const override;
  // Rows [begin, end) of this source (of its own rows), with the column types of the whole
  // frame; shares the frame's columns.
  FrameSource rows(std::size_t begin, std::size_t end) const;

 private:
  enum class ObjectKind { boolean, integer, number, text };
  frame::Frame df_;
  std::vector<sql::duckdb::SourceColumn> columns_;
  std::vector<ObjectKind> object_kinds_;
  std::size_t begin_ = 0;  // the first row of df_ this source gives
  std::size_t count_ = 0;
};

// Registers `df` on `conn` under `name` (visible to that connection only).
[[nodiscard]] sql::duckdb::SourceRegistration register_frame(sql::duckdb::Connection& conn, std::string_view name,
                                                             frame::Frame df);

}  // namespace vx::store
