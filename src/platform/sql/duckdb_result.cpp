// A DuckDB query result, read chunk by chunk into typed column buffers.
#include "platform/sql/duckdb_result.h"

#include <string>
#include <utility>

#include "platform/sql/duckdb_decoder.h"
#include "platform/sql/duckdb_detail.h"
#include "platform/sql/error.h"
#include "platform/sql/result_share.h"

namespace vx::sql::duckdb {

namespace {

// What a chunk's rows take once decoded: a number 8 bytes, a text its string (32 bytes, plus
// its characters beyond what fits inside) with its characters read from the vector for texts
// and blobs, 48 bytes for the other values turned into text; one byte a cell for missing marks.
std::size_t decoded_size(duckdb_data_chunk chunk, std::size_t rows, const std::vector<ColumnInfo>& columns) {
  std::size_t bytes = 0;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ColumnInfo& info = columns[c];
    if (info.storage != Storage::Text) {
      // Eight bytes for the number and one for the missing mark: 1,000 rows count 9,000 bytes.
      bytes += rows * 9;
      continue;
    }
    if (info.type != Type::Varchar && info.type != Type::Blob) {
      bytes += rows * 48;
      continue;
    }
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
    const auto* strings = static_cast<const duckdb_string_t*>(duckdb_vector_get_data(vector));
    std::uint64_t* validity = duckdb_vector_get_validity(vector);
    bytes += rows * 32;
    for (std::size_t r = 0; r < rows; ++r) {
      // A missing cell still counts its 32 bytes, but its string entry holds nothing meaningful,
      // so its length is not read.
      if (validity != nullptr && !duckdb_validity_row_is_valid(validity, r)) continue;
      // The length lies at the same place in both forms of duckdb_string_t, so reading it through
      // inlined also works for long strings.
      const std::uint32_t length = strings[r].value.inlined.length;
      // Up to 15 characters fit inside the string. One of 16 adds 17 with its terminating zero, 49
      // bytes in all.
      if (length > 15) bytes += length + 1;
    }
  }
  return bytes;
}

}  // namespace

// Takes over the DuckDB chunk but only borrows the decoders, which belong to the Result, so a
// chunk must not be used after its Result is gone.
Chunk::Chunk(duckdb_data_chunk chunk, const std::vector<detail::Decoder>* decoders)
    : chunk_(chunk), decoders_(decoders), size_(duckdb_data_chunk_get_size(chunk)) {}

// The size is copied, not cleared, so a moved-from chunk still reports its rows although it has no
// data left to read.
Chunk::Chunk(Chunk&& other) noexcept
    : chunk_(std::exchange(other.chunk_, nullptr)), decoders_(other.decoders_), size_(other.size_) {}

Chunk& Chunk::operator=(Chunk&& other) noexcept {
  if (this != &other) {
    if (chunk_ != nullptr) duckdb_destroy_data_chunk(&chunk_);
    chunk_ = std::exchange(other.chunk_, nullptr);
    decoders_ = other.decoders_;
    size_ = other.size_;
  }
  return *this;
}

Chunk::~Chunk() {
  if (chunk_ != nullptr) duckdb_destroy_data_chunk(&chunk_);
}

std::size_t Chunk::column_count() const noexcept { return decoders_->size(); }

void Chunk::append_to(std::size_t column, ColumnBuffer& out) const {
  if (column >= decoders_->size()) throw Error("column index " + std::to_string(column) + " out of range");
  detail::decode_column((*decoders_)[column], duckdb_data_chunk_get_vector(chunk_, column), size_, out);
}

// Gives the strings where they lie in the chunk, without decoding them, so the cells must not be
// used once the chunk is destroyed. Types other than text and blob give nullopt and have to go
// through append_to.
std::optional<TextCells> Chunk::text_cells(std::size_t column) const {
  if (column >= decoders_->size()) throw Error("column index " + std::to_string(column) + " out of range");
  const Type type = (*decoders_)[column].type;
  if (type != Type::Varchar && type != Type::Blob) return std::nullopt;
  duckdb_vector vector = duckdb_data_chunk_get_vector(chunk_, column);
  return TextCells(static_cast<const duckdb_string_t*>(duckdb_vector_get_data(vector)),
                   duckdb_vector_get_validity(vector), size_);
}

std::size_t TextCells::bytes() const noexcept {
  std::size_t total = 0;
  // Sums lengths without terminators, skipping missing cells: "ab", a missing cell and "xyz" give
  // 5.
  for (std::size_t r = 0; r < size_; ++r)
    if (valid(r)) total += strings_[r].value.inlined.length;
  return total;
}

// Creating the iterator already fetches the first chunk from the result. It keeps a plain pointer,
// so the Result must stay where it is while iterating.
ChunkIterator::ChunkIterator(Result* result) : result_(result), current_(result->next_chunk()) {}

ChunkIterator& ChunkIterator::operator++() {
  current_.reset();  // release the old chunk before fetching the next
  current_ = result_->next_chunk();
  return *this;
}

// Owns the raw result from the first line, even when it throws: the destructor does not run for a
// half-built object, so the outer catch destroys it and the caller must not. The decoders sit
// behind a unique_ptr so that their address, which chunks hold, survives a move of the Result.
Result::Result(duckdb_result result, std::shared_ptr<detail::ConnectionState> owner)
    : result_(result), valid_(true), owner_(std::move(owner)),
      decoders_(std::make_unique<std::vector<detail::Decoder>>()) {
  try {
    idx_t n = duckdb_column_count(&result_);
    columns_.reserve(n);
    decoders_->reserve(n);
    for (idx_t i = 0; i < n; ++i) {
      // The logical type is a handle to be freed by hand, hence the inner try: it is destroyed
      // both after a column is read and when reading it throws.
      duckdb_logical_type type = duckdb_column_logical_type(&result_, i);
      try {
        ColumnInfo info;
        const char* name = duckdb_column_name(&result_, i);
        info.name = name != nullptr ? name : "";
        info.type = detail::type_of(duckdb_get_type_id(type));
        if (info.type == Type::Invalid) {
          throw Error("column \"" + info.name + "\" has a type this reader does not know (VARIANT is one); " +
                      "cast it in SQL, e.g. to VARCHAR");
        }
        info.type_name = detail::type_name(type);
        info.storage = storage_of(info.type);
        decoders_->push_back(detail::Decoder::from(type));
        // Reads the decoder just pushed. Decoders and columns grow together, so one index serves
        // both.
        info.decimal_width = decoders_->back().width;
        info.decimal_scale = decoders_->back().scale;
        columns_.push_back(std::move(info));
      } catch (...) {
        duckdb_destroy_logical_type(&type);
        throw;
      }
      duckdb_destroy_logical_type(&type);
    }
    rows_changed_ = duckdb_rows_changed(&result_);
    // Known up front for a materialized result; reading chunks afterwards is unaffected.
    row_count_ = duckdb_row_count(&result_);
  } catch (...) {
    duckdb_destroy_result(&result_);
    throw;
  }
}

// The raw result is a plain struct and both objects hold a copy after the move; valid_ alone says
// which one must destroy it. A moved-from Result yields no more chunks.
Result::Result(Result&& other) noexcept
    : result_(other.result_), valid_(std::exchange(other.valid_, false)), owner_(std::move(other.owner_)),
      columns_(std::move(other.columns_)), decoders_(std::move(other.decoders_)),
      rows_changed_(other.rows_changed_), row_count_(other.row_count_), work_(std::move(other.work_)) {}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    // Destroyed before owner_ and work_ are replaced, so the old result goes while what it ran on
    // is still held.
    if (valid_) duckdb_destroy_result(&result_);
    result_ = other.result_;
    valid_ = std::exchange(other.valid_, false);
    owner_ = std::move(other.owner_);
    columns_ = std::move(other.columns_);
    decoders_ = std::move(other.decoders_);
    rows_changed_ = other.rows_changed_;
    row_count_ = other.row_count_;
    work_ = std::move(other.work_);
  }
  return *this;
}

Result::~Result() {
  if (valid_) duckdb_destroy_result(&result_);
}

std::size_t Result::column_index(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // The match is exact, case included, and the first of several columns with the same name wins.
    if (columns_[i].name == name) return i;
  }
  throw Error("no column named " + std::string(name));
}

std::optional<Chunk> Result::next_chunk() {
  if (!valid_) return std::nullopt;
  for (;;) {
    duckdb_data_chunk chunk = duckdb_fetch_chunk(result_);
    if (chunk == nullptr) {
      // A streamed result reports a failure of its computation here.
      const char* message = duckdb_result_error(&result_);
      if (message != nullptr && *message != '\0') throw detail::make_error(message, duckdb_result_error_type(&result_));
      return std::nullopt;
    }
    // Wrapped at once, so the chunk is freed when it turns out empty or when charging for it
    // throws.
    Chunk c(chunk, decoders_.get());
    // Empty chunks are skipped, so a returned chunk has at least one row and nullopt means the
    // end.
    if (c.size() > 0) {
      // Sizing walks over the texts, so it is done only when a limit is set.
      if (result_share_limit() > 0) charge_result(decoded_size(chunk, c.size(), columns_));
      return c;
    }
  }
}

std::vector<ColumnBuffer> Result::make_buffers() const {
  std::vector<ColumnBuffer> buffers;
  buffers.reserve(columns_.size());
  for (const ColumnInfo& c : columns_) buffers.emplace_back(c.storage);
  return buffers;
}

std::vector<ColumnBuffer> Result::fetch_all() {
  std::vector<ColumnBuffer> buffers = make_buffers();
  // A streamed result has a row count of 0, so nothing is reserved and the buffers grow as chunks
  // arrive. Chunks fetched earlier are not read again.
  for (ColumnBuffer& b : buffers) b.reserve(row_count_);
  while (std::optional<Chunk> chunk = next_chunk()) {
    for (std::size_t c = 0; c < buffers.size(); ++c) chunk->append_to(c, buffers[c]);
  }
  return buffers;
}

}  // namespace vx::sql::duckdb
