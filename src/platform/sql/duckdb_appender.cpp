// Fast bulk loading of rows into a DuckDB table.
#include "platform/sql/duckdb_appender.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_detail.h"
#include "platform/sql/error.h"

namespace vx::sql::duckdb {

// Loads rows into one table through DuckDB's appender, either value by value, closed by end_row(),
// or in whole chunks through append_rows(). Engine calls that return a state pass it to check(),
// which turns a failure into an Error carrying the engine's message. The object shares the
// connection's state and holds a work token of the database, both taken before the appender is
// created. close() ends the load and reports its errors; after it, or after a move, appender_ is
// null.
Appender::Appender(Connection& connection, std::string_view table, std::string_view schema)
    : owner_(connection.state_), work_(detail::begin_work(owner_->database)) {
  std::string t(table);
  std::string s(schema);
  if (duckdb_appender_create(owner_->con, s.empty() ? nullptr : s.c_str(), t.c_str(), &appender_) != DuckDBSuccess) {
    // The destructor does not run for an object whose constructor throws, so the half-made
    // appender is destroyed here. That must wait until check() has read the error out of it.
    try {
      check(DuckDBError, "create");
    } catch (...) {
      duckdb_appender_destroy(&appender_);
      throw;
    }
  }
}

// The null left in the source keeps its destructor from destroying the appender a second time.
Appender::Appender(Appender&& other) noexcept
    : appender_(std::exchange(other.appender_, nullptr)), owner_(std::move(other.owner_)), work_(std::move(other.work_)) {}

Appender::~Appender() {
  // The appender goes first; work_ and then owner_ are released after this body, so the connection
  // state outlives the appender that uses it.
  if (appender_ != nullptr) duckdb_appender_destroy(&appender_);
}

void Appender::check(duckdb_state state, const char* what) {
  if (state == DuckDBSuccess) return;
  // Without an appender there is no error data to ask for. A moved-from object ends here too, with
  // the same message.
  if (appender_ == nullptr) throw Error(std::string("appender: ") + what + " after close");
  duckdb_error_data data = duckdb_appender_error_data(appender_);
  // The text belongs to `data`, so it is copied, and the type read, before `data` is destroyed.
  std::string message = duckdb_error_data_has_error(data) ? duckdb_error_data_message(data) : "";
  duckdb_error_type type = duckdb_error_data_error_type(data);
  duckdb_destroy_error_data(&data);
  if (message.empty()) message = std::string("appender: ") + what + " failed";
  throw detail::make_error(message, type);
}

std::size_t Appender::column_count() const { return duckdb_appender_column_count(appender_); }

Appender& Appender::append(const Value& value) {
  struct Visitor {
    Appender& a;
    void operator()(Null) { a.append_null(); }
    void operator()(bool v) { a.append_bool(v); }
    void operator()(std::int64_t v) { a.append_int64(v); }
    void operator()(double v) { a.append_double(v); }
    void operator()(const std::string& v) { a.append_text(v); }
    void operator()(const Blob& v) { a.append_blob(v.bytes); }
    void operator()(Date v) { a.append_date(v); }
    void operator()(Timestamp v) { a.append_timestamp(v); }
    void operator()(Interval v) { a.append_interval(v); }
  };
  // The visitor picks the overload by the type the value holds, so a new alternative of Value
  // needs its own line above.
  std::visit(Visitor{*this}, value);
  return *this;
}

Appender& Appender::append_null() {
  check(duckdb_append_null(appender_), "append");
  return *this;
}

Appender& Appender::append_bool(bool value) {
  check(duckdb_append_bool(appender_, value), "append");
  return *this;
}

Appender& Appender::append_int64(std::int64_t value) {
  check(duckdb_append_int64(appender_, value), "append");
  return *this;
}

Appender& Appender::append_double(double value) {
  check(duckdb_append_double(appender_, value), "append");
  return *this;
}

Appender& Appender::append_text(std::string_view text) {
  // The appender stores VARCHAR bytes unchecked; invalid UTF-8 would corrupt later reads.
  detail::check_utf8(text);
  check(duckdb_append_varchar_length(appender_, text.data(), text.size()), "append");
  return *this;
}

Appender& Appender::append_blob(std::string_view bytes) {
  // An empty view may have a null data pointer; the address of this byte, with length 0, stands in
  // for it.
  static const char empty = 0;
  check(duckdb_append_blob(appender_, bytes.empty() ? &empty : bytes.data(), bytes.size()), "append");
  return *this;
}

Appender& Appender::append_date(Date value) {
  check(duckdb_append_date(appender_, duckdb_date{value.days}), "append");
  return *this;
}

Appender& Appender::append_timestamp(Timestamp value) {
  check(duckdb_append_timestamp(appender_, duckdb_timestamp{value.micros}), "append");
  return *this;
}

Appender& Appender::append_interval(Interval value) {
  check(duckdb_append_interval(appender_, duckdb_interval{value.months, value.days, value.micros}), "append");
  return *this;
}

Appender& Appender::end_row() {
  check(duckdb_appender_end_row(appender_), "end_row");
  return *this;
}

void Appender::append_rows(const TableSource& source) {
  const std::vector<SourceColumn> columns = source.columns();
  std::vector<Type> types;
  std::vector<duckdb_logical_type> logical;
  types.reserve(columns.size());
  logical.reserve(columns.size());
  for (const SourceColumn& c : columns) {
    types.push_back(c.type);
    logical.push_back(duckdb_create_logical_type(detail::duckdb_type_of(c.type)));
  }
  duckdb_data_chunk chunk = duckdb_create_data_chunk(logical.data(), logical.size());
  // The chunk keeps its own copy of the types, so these handles can go before the first row is
  // filled.
  for (duckdb_logical_type& t : logical) duckdb_destroy_logical_type(&t);
  struct ChunkGuard {
    duckdb_data_chunk& c;
    ~ChunkGuard() { duckdb_destroy_data_chunk(&c); }
  } guard{chunk};
  if (chunk == nullptr) throw Error("appender: could not create a data chunk");
  std::vector<std::size_t> slots(columns.size());
  // Column i of the source goes to column i of the chunk: every column is wanted, in order.
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
  const std::size_t rows = source.row_count();
  const std::size_t step = duckdb_vector_size();
  for (std::size_t offset = 0, count = 0; offset < rows; offset += count) {
    // The lower bound of 1 keeps the loop moving should the source answer 0. With a vector size of
    // 2048 and 5000 rows the source can give at once, the counts are 2048, 2048 and 904.
    count = std::min({step, rows - offset, std::max<std::size_t>(1, source.rows_at_once(offset))});
    // One chunk serves all rounds, so it is emptied before each fill, and its size is set only
    // once the rows are in. If a later round throws, chunks already appended are not taken back
    // here.
    duckdb_data_chunk_reset(chunk);
    TableChunk out(chunk, &types, &slots, count);
    source.fill(out, offset, count);
    duckdb_data_chunk_set_size(chunk, count);
    check(duckdb_append_data_chunk(appender_, chunk), "append");
  }
}

void Appender::flush() { check(duckdb_appender_flush(appender_), "flush"); }

void Appender::close() {
  if (appender_ == nullptr) return;
  duckdb_state state = duckdb_appender_close(appender_);
  // A failure throws with appender_ still set, as its error is read from it; the destructor then
  // destroys it and the work token is held until that time.
  check(state, "close");
  duckdb_appender_destroy(&appender_);
  work_.reset();
}

}  // namespace vx::sql::duckdb
