// Reading a DuckDB result into a frame.
#include "data/store/result_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <cstdio>

namespace vx::store {
namespace {

using sql::duckdb::ColumnBuffer;
using sql::duckdb::ColumnInfo;
using sql::duckdb::Storage;
using sql::duckdb::Type;

// Scale from the day counts of a Date column to the nanoseconds of datetime64[ns]: day 1 becomes
// 86400000000000.
constexpr std::int64_t kNsPerDay = 86400LL * 1000000000LL;

bool is_time_of_day(Type t) { return t == Type::Time || t == Type::TimeNs; }
bool is_date_like(Type t) {
  return t == Type::Date || t == Type::Timestamp || t == Type::TimestampS || t == Type::TimestampMs ||
         t == Type::TimestampNs || t == Type::TimestampTz;
}

// Takes microseconds since midnight; the fraction is written only when it is not zero. 3723000045
// gives "01:02:03.000045", 3723000000 gives "01:02:03". Hours are not wrapped, so a full
// 86400000000 reads "24:00:00".
std::string time_text(std::int64_t micros) {
  const std::int64_t h = micros / 3600000000LL, m = micros / 60000000LL % 60, s = micros / 1000000 % 60,
                     f = micros % 1000000;
  char buf[32];
  if (f) std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%06lld", (long long)h, (long long)m, (long long)s, (long long)f);
  else std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)h, (long long)m, (long long)s);
  return buf;
}

// A text column read chunk by chunk straight into the frame's arena: a VARCHAR or BLOB
// column's bytes are copied once from DuckDB's vectors, the other texts (intervals, lists,
// UUIDs, ...) are made per chunk in a buffer reused from chunk to chunk.
class TextTarget {
 public:
  explicit TextTarget(std::size_t rows) : rows_(rows) { arena_.offsets.reserve(rows + 1); }

  void append(const sql::duckdb::Chunk& chunk, std::size_t column) {
    if (std::optional<sql::duckdb::TextCells> cells = chunk.text_cells(column)) {
      // Room is made before the first push, while the arena still counts only the rows of earlier
      // chunks; make_room adds this chunk's rows itself.
      make_room(cells->bytes(), cells->size());
      for (std::size_t r = 0; r < cells->size(); ++r) push(cells->valid(r), cells->at(r));
      return;
    }
    made_.clear();
    chunk.append_to(column, made_);
    std::size_t bytes = 0;
    for (const std::string& t : made_.texts) bytes += t.size();
    make_room(bytes, made_.size());
    for (std::size_t r = 0; r < made_.size(); ++r) push(made_.valid[r] != 0, made_.texts[r]);
  }

  // Ends the target's use: the arena and null kinds are moved out. The chunk buffer is let go
  // first, so its texts are not held while the column is built.
  frame::Column take() {
    made_ = ColumnBuffer();
    return frame::Column::string(std::move(arena_), std::move(nulls_));
  }

 private:
  // Room for a chunk's bytes: on the first chunk (or when the texts outgrow the guess) as much
  // as the whole result will take if the rows still to come are as long as those read so far.
  void make_room(std::size_t bytes, std::size_t rows) {
    std::string& b = arena_.bytes;
    const std::size_t need = b.size() + bytes;
    if (need <= b.capacity()) return;
    const std::size_t read = arena_.size() + rows;
    // With 10000 rows expected and a first chunk of 2048 rows holding 20480 bytes, the projection
    // is 100000 bytes. The divisor cannot be zero here: a chunk without rows brings no bytes and
    // has returned above.
    const double projected = read < rows_ ? static_cast<double>(need) * static_cast<double>(rows_) / read : 0.0;
    // Growing by at least half keeps the number of copies low when later texts are longer than the
    // projection assumed.
    b.reserve(std::max({need, b.capacity() + b.capacity() / 2, static_cast<std::size_t>(projected)}));
  }

  void push(bool valid, std::string_view text) {
    if (valid) {
      arena_.push_back(text);
      if (!nulls_.empty()) nulls_.push_back(frame::NullKind::present);
      return;
    }
    // Null kinds are kept only from the first NULL on; a column without one hands over an empty
    // vector. The rows already pushed are filled in as present, so this must come before the arena
    // grows: a first NULL in the third row gives two present entries, then none.
    if (nulls_.empty()) {
      nulls_.reserve(rows_);
      nulls_.assign(arena_.size(), frame::NullKind::present);
    }
    // A NULL still takes an empty text, which keeps arena positions and null kinds in step with
    // the rows.
    arena_.push_back({});
    nulls_.push_back(frame::NullKind::none);
  }

  std::size_t rows_;
  frame::StringArena arena_;
  std::vector<frame::NullKind> nulls_;
  ColumnBuffer made_{Storage::Text};
};

// Consumes the buffer: where the layout already fits, its vector is moved into the column instead
// of copied. NULLs decide the column type for booleans and integers, so the same query can give
// different types on different data.
frame::Column to_column(const ColumnInfo& info, ColumnBuffer& b) {
  const std::size_t n = b.size();
  switch (b.storage) {
    case Storage::Bool: {
      if (!b.null_count) return frame::Column::boolean(std::move(b.bools));
      // Entries start as JSON null, so only the valid rows are assigned.
      std::vector<frame::Json> v(n);
      for (std::size_t i = 0; i < n; ++i)
        if (b.valid[i]) v[i] = b.bools[i] != 0;
      return frame::Column::object(std::move(v));
    }
    case Storage::Int64: {
      if (is_date_like(info.type)) {
        std::vector<std::int64_t> ns(n);
        const bool days = info.type == Type::Date;
        // Dates are scaled from days, the other types from microseconds: 1500000 becomes
        // 1500000000 ns. NULL slots get NaT without their stored value being read.
        for (std::size_t i = 0; i < n; ++i)
          ns[i] = !b.valid[i] ? frame::kNaT : days ? b.ints[i] * kNsPerDay : b.ints[i] * 1000;
        return frame::Column::datetime(std::move(ns));
      }
      if (is_time_of_day(info.type)) {
        frame::StringArena arena;
        std::vector<frame::NullKind> nulls;
        // Sized only when there are NULLs; the indexed write below is reached only for an invalid
        // row.
        if (b.null_count) nulls.assign(n, frame::NullKind::present);
        for (std::size_t i = 0; i < n; ++i) {
          if (b.valid[i]) arena.push_back(time_text(b.ints[i]));
          else arena.push_back({}), nulls[i] = frame::NullKind::none;
        }
        return frame::Column::string(std::move(arena), std::move(nulls));
      }
      if (!b.null_count) return frame::Column::int64(std::move(b.ints));
      // NULL needs NaN, hence doubles; integers beyond 2^53 may be rounded.
      std::vector<double> d(n);
      for (std::size_t i = 0; i < n; ++i)
        d[i] = b.valid[i] ? static_cast<double>(b.ints[i]) : std::numeric_limits<double>::quiet_NaN();
      return frame::Column::float64(std::move(d));
    }
    case Storage::UInt64: {
      // A single NULL or a single value above the int64 maximum turns the whole column into
      // float64.
      bool fits = !b.null_count;
      for (std::size_t i = 0; fits && i < n; ++i)
        if (b.uints[i] > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fits = false;
      if (fits) return frame::Column::int64(std::vector<std::int64_t>(b.uints.begin(), b.uints.end()));
      std::vector<double> d(n);
      for (std::size_t i = 0; i < n; ++i)
        d[i] = b.valid[i] ? static_cast<double>(b.uints[i]) : std::numeric_limits<double>::quiet_NaN();
      return frame::Column::float64(std::move(d));
    }
    case Storage::Double: {
      if (b.null_count)
        for (std::size_t i = 0; i < n; ++i)
          if (!b.valid[i]) b.doubles[i] = std::numeric_limits<double>::quiet_NaN();
      return frame::Column::float64(std::move(b.doubles));
    }
    case Storage::Text:
      break;  // read by TextTarget
  }
  return frame::Column();
}

}  // namespace

// Reads the chunks once, appending each column's part to its own target, then turns the targets
// into frame columns in result order. The row count is used only to reserve and project space.
frame::Frame result_to_frame(sql::duckdb::Result& result) {
  const auto& infos = result.columns();
  const std::size_t rows = result.row_count();
  // Text columns go straight into their arenas; the others into column buffers the frame's
  // columns take over.
  std::vector<ColumnBuffer> buffers;
  std::vector<std::optional<TextTarget>> texts(infos.size());
  buffers.reserve(infos.size());
  for (std::size_t c = 0; c < infos.size(); ++c) {
    if (infos[c].storage == Storage::Text) {
      texts[c].emplace(rows);
      // An empty placeholder, so that buffers and texts share the column index.
      buffers.emplace_back(Storage::Text);
    } else {
      buffers.emplace_back(infos[c].storage).reserve(rows);
    }
  }
  while (std::optional<sql::duckdb::Chunk> chunk = result.next_chunk()) {
    for (std::size_t c = 0; c < infos.size(); ++c) {
      if (texts[c]) texts[c]->append(*chunk, c);
      else chunk->append_to(c, buffers[c]);
    }
  }
  std::vector<std::pair<std::string, frame::Column>> cols;
  cols.reserve(infos.size());
  for (std::size_t c = 0; c < infos.size(); ++c) {
    cols.emplace_back(infos[c].name, texts[c] ? texts[c]->take() : to_column(infos[c], buffers[c]));
    buffers[c] = ColumnBuffer();  // a column's values go before the next column is made
  }
  // Only a result without columns ends here; one with columns but no rows keeps its names and gets
  // empty columns.
  if (cols.empty()) return frame::Frame();
  return frame::Frame::from_columns(std::move(cols));
}

}  // namespace vx::store
