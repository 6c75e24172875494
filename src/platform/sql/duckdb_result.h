// A DuckDB query result, read chunk by chunk into typed column buffers.
#pragma once

#include <duckdb.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/sql/duckdb_column_buffer.h"
#include "platform/sql/duckdb_types.h"

namespace vx::sql::duckdb {

namespace detail {
struct ConnectionState;
struct Decoder;
}  // namespace detail

// The texts of a VARCHAR or BLOB column of one chunk where DuckDB holds them (a blob's raw
// bytes): read without a copy, valid while the chunk lives. A NULL row reads as "".
class TextCells {
 public:
  std::size_t size() const noexcept { return size_; }
  bool valid(std::size_t row) const noexcept {
    return validity_ == nullptr || ((validity_[row >> 6] >> (row & 63)) & 1) != 0;
  }
  std::string_view at(std::size_t row) const noexcept {
    if (!valid(row)) return {};
    const duckdb_string_t& s = strings_[row];
    const std::uint32_t length = s.value.inlined.length;
    return length <= 12 ? std::string_view(s.value.inlined.inlined, length)
                        : std::string_view(s.value.pointer.ptr, length);
  }
  // Bytes of all the rows' texts together.
  std::size_t bytes() const noexcept;

 private:
  friend class Chunk;
  TextCells(const duckdb_string_t* strings, const std::uint64_t* validity, std::size_t size) noexcept
      : strings_(strings), validity_(validity), size_(size) {}

  const duckdb_string_t* strings_;
  const std::uint64_t* validity_;
  std::size_t size_;
};

// One chunk (up to 2048 rows) of a result. Reading is column by column: a whole column of the
// chunk is appended to a ColumnBuffer in one call, with no boxing per cell. A chunk must not
// outlive its Result.
class Chunk {
 public:
  Chunk(Chunk&& other) noexcept;
  Chunk& operator=(Chunk&& other) noexcept;
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;
  ~Chunk();

  std::size_t size() const noexcept { return size_; }
  std::size_t column_count() const noexcept;
  // Appends this chunk's rows of `column` to `out`, which must have the column's storage kind
  // (Result::make_buffers() gives matching buffers).
  void append_to(std::size_t column, ColumnBuffer& out) const;
  // This chunk's rows of `column` in place, when it is a VARCHAR or BLOB column; nullopt for
  // every other column (its texts, if any, are made by append_to).
  std::optional<TextCells> text_cells(std::size_t column) const;

  duckdb_data_chunk handle() const noexcept { return chunk_; }

 private:
  friend class Result;
  Chunk(duckdb_data_chunk chunk, const std::vector<detail::Decoder>* decoders);

  duckdb_data_chunk chunk_ = nullptr;
  const std::vector<detail::Decoder>* decoders_ = nullptr;
  std::size_t size_ = 0;
};

class Result;

// Input iterator over the chunks of a result, for range-for. Each chunk is released when the
// iterator moves on.
class ChunkIterator {
 public:
  using value_type = Chunk;
  using difference_type = std::ptrdiff_t;

  ChunkIterator() = default;
  explicit ChunkIterator(Result* result);
  Chunk& operator*() { return *current_; }
  Chunk* operator->() { return &*current_; }
  ChunkIterator& operator++();
  void operator++(int) { ++*this; }
  bool operator==(std::default_sentinel_t) const noexcept { return !current_.has_value(); }

 private:
  Result* result_ = nullptr;
  std::optional<Chunk> current_;
};

// A materialized result. Column types are read from DuckDB's logical types once; every chunk is
// then decoded column-wise. Belongs to the thread of its connection.
class Result {
 public:
  Result(Result&& other) noexcept;
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result();

  const std::vector<ColumnInfo>& columns() const noexcept { return columns_; }
  std::size_t column_count() const noexcept { return columns_.size(); }
  std::size_t column_index(std::string_view name) const;  // throws for an unknown name
  // Rows inserted, updated or deleted by the statement (0 for queries).
  std::uint64_t rows_changed() const noexcept { return rows_changed_; }
  // Rows in the whole result (before any chunk is read).
  std::uint64_t row_count() const noexcept { return row_count_; }

  // The next chunk, or nullopt at the end. Chunks are consumed: a result is read once.
  std::optional<Chunk> next_chunk();
  ChunkIterator begin() { return ChunkIterator(this); }
  std::default_sentinel_t end() const noexcept { return {}; }

  // Empty buffers of the right storage kind, one per column.
  std::vector<ColumnBuffer> make_buffers() const;
  // Reads every remaining chunk into one buffer per column.
  std::vector<ColumnBuffer> fetch_all();

 private:
  friend class Connection;
  friend class PreparedStatement;
  Result(duckdb_result result, std::shared_ptr<detail::ConnectionState> owner);

  duckdb_result result_{};
  bool valid_ = false;
  std::shared_ptr<detail::ConnectionState> owner_;  // keeps connection and database alive
  std::vector<ColumnInfo> columns_;
  std::unique_ptr<std::vector<detail::Decoder>> decoders_;
  std::uint64_t rows_changed_ = 0;
  std::uint64_t row_count_ = 0;
  // A streamed result computes its rows as they are read: work of the database while it lives.
  std::shared_ptr<void> work_;
};

}  // namespace vx::sql::duckdb
