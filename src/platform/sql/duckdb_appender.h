// Fast bulk loading of rows into a DuckDB table.
#pragma once

#include <duckdb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/sql/duckdb_table_source.h"
#include "platform/sql/value.h"

namespace vx::sql::duckdb {

class Connection;

namespace detail {
struct ConnectionState;
}

// Appends whole rows, one value per column in table order; DuckDB casts each value to its
// column's type where it can (text to DATE, UUID or ENUM, int64 to DECIMAL, ...). Rows reach the
// table on flush(), close() or destruction. Destruction flushes too but cannot report errors, so
// call close(); for all-or-nothing loads append inside a Transaction. Belongs to the thread of
// its connection.
class Appender {
 public:
  // `table` (and `schema`, default "main") are names, not SQL text: no quoting.
  Appender(Connection& connection, std::string_view table, std::string_view schema = {});
  Appender(Appender&& other) noexcept;
  Appender& operator=(Appender&&) = delete;
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender();

  std::size_t column_count() const;

  Appender& begin_row() { return *this; }  // rows begin implicitly; kept for readable loops
  Appender& append(const Value& value);
  Appender& append_null();
  Appender& append_bool(bool value);
  Appender& append_int64(std::int64_t value);
  Appender& append_double(double value);
  Appender& append_text(std::string_view text);  // must be valid UTF-8
  Appender& append_blob(std::string_view bytes);
  Appender& append_date(Date value);
  Appender& append_timestamp(Timestamp value);
  Appender& append_interval(Interval value);
  Appender& end_row();

  // Appends every row of `source`, its columns to the table's in order, in chunks of DuckDB's
  // vector size filled by source.fill() (every column wanted). A column whose type differs from
  // the table's is cast as a whole; a value that does not cast fails the append.
  void append_rows(const TableSource& source);

  void flush();
  void close();

 private:
  void check(duckdb_state state, const char* what);

  duckdb_appender appender_ = nullptr;
  std::shared_ptr<detail::ConnectionState> owner_;
  std::shared_ptr<void> work_;  // an appender is work of the database while it lives
};

}  // namespace vx::sql::duckdb
