// In-memory tables exposed to SQL under a name on one connection (e.g. a data frame as
// "temp_df_view"), read by DuckDB through a table function reached by a replacement scan.
#pragma once

#include <duckdb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sql/duckdb_types.h"
#include "platform/sql/value.h"

namespace vx::sql::duckdb {

namespace detail {
struct ConnectionState;
struct SourceScan;
}  // namespace detail

class Appender;

struct SourceColumn {
  std::string name;
  // One of: Boolean, TinyInt, SmallInt, Integer, BigInt, UTinyInt, USmallInt, UInteger, UBigInt,
  // Float, Double, Varchar, Blob, Date, Time, Timestamp, TimestampS, TimestampMs, TimestampNs,
  // TimestampTz, Interval.
  Type type = Type::BigInt;
};

// The output of one fill() call: rows 0..size()-1 of the columns the statement reads.
class TableChunk {
 public:
  std::size_t size() const noexcept { return size_; }
  std::size_t column_count() const noexcept { return types_->size(); }
  // Columns the statement does not read must not be written (projection pushdown).
  bool wanted(std::size_t column) const noexcept;

  // The writable values of a fixed-width column, as its DuckDB storage: bool for Boolean,
  // int8_t..int64_t and uint8_t..uint64_t for the integers, float, double, int32_t days for
  // Date, int64_t for Time (microseconds) and every Timestamp kind (in its own unit: seconds for
  // TimestampS, milliseconds for TimestampMs, nanoseconds for TimestampNs, else microseconds),
  // sql::Interval for Interval. A wrong T throws.
  template <class T>
  std::span<T> values(std::size_t column) {
    return {static_cast<T*>(raw_values(column, tag_of(static_cast<T*>(nullptr)))), size_};
  }
  void set_null(std::size_t column, std::size_t row);
  // Varchar (valid UTF-8 required; anything else throws) or Blob.
  void set_text(std::size_t column, std::size_t row, std::string_view text);

 private:
  friend struct detail::SourceScan;
  friend class Appender;
  enum class Tag { Bool, I8, I16, I32, I64, U8, U16, U32, U64, F32, F64, Interval };
  static constexpr Tag tag_of(bool*) { return Tag::Bool; }
  static constexpr Tag tag_of(std::int8_t*) { return Tag::I8; }
  static constexpr Tag tag_of(std::int16_t*) { return Tag::I16; }
  static constexpr Tag tag_of(std::int32_t*) { return Tag::I32; }
  static constexpr Tag tag_of(std::int64_t*) { return Tag::I64; }
  static constexpr Tag tag_of(std::uint8_t*) { return Tag::U8; }
  static constexpr Tag tag_of(std::uint16_t*) { return Tag::U16; }
  static constexpr Tag tag_of(std::uint32_t*) { return Tag::U32; }
  static constexpr Tag tag_of(std::uint64_t*) { return Tag::U64; }
  static constexpr Tag tag_of(float*) { return Tag::F32; }
  static constexpr Tag tag_of(double*) { return Tag::F64; }
  static constexpr Tag tag_of(Interval*) { return Tag::Interval; }

  TableChunk(duckdb_data_chunk out, const std::vector<Type>* types, const std::vector<std::size_t>* slots,
             std::size_t size);
  void* raw_values(std::size_t column, Tag tag);
  duckdb_vector vector_of(std::size_t column) const;

  duckdb_data_chunk out_;
  const std::vector<Type>* types_;
  const std::vector<std::size_t>* slots_;  // source column -> output vector, or npos
  std::size_t size_;
  std::vector<std::uint64_t*> validity_;  // made writable on the first NULL of a column
};

// A table DuckDB can read while it is registered. Its columns, row count and rows must not
// change while registered. fill() runs on DuckDB's worker threads and may run for several
// statements at once, so it must only read; exceptions it throws fail the statement.
class TableSource {
 public:
  virtual ~TableSource() = default;
  virtual std::vector<SourceColumn> columns() const = 0;
  virtual std::size_t row_count() const = 0;
  // Writes rows [offset, offset + count) into rows 0..count-1 of `chunk` (count == chunk.size(),
  // at most 2048), for every column with chunk.wanted(column). Rows are asked for in order.
  virtual void fill(TableChunk& chunk, std::size_t offset, std::size_t count) const = 0;
  // The most rows one fill() from `offset` on may give: a source made of parts answers the rows
  // left in the part that holds `offset`, so that no fill() spans two parts. At least one; by
  // default every row left.
  virtual std::size_t rows_at_once(std::size_t offset) const { return row_count() - offset; }
};

// Ends its registration when destroyed or reset(), unless the name was registered again since.
class SourceRegistration {
 public:
  SourceRegistration() = default;
  SourceRegistration(std::weak_ptr<detail::ConnectionState> connection, std::uint64_t token)
      : connection_(std::move(connection)), token_(token) {}
  SourceRegistration(SourceRegistration&& other) noexcept
      : connection_(std::move(other.connection_)), token_(std::exchange(other.token_, 0)) {}
  SourceRegistration& operator=(SourceRegistration&& other) noexcept;
  SourceRegistration(const SourceRegistration&) = delete;
  SourceRegistration& operator=(const SourceRegistration&) = delete;
  ~SourceRegistration() { reset(); }

  void reset() noexcept;

 private:
  std::weak_ptr<detail::ConnectionState> connection_;
  std::uint64_t token_ = 0;
};

}  // namespace vx::sql::duckdb
