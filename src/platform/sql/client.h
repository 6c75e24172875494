// One small interface over the database client libraries that read outside sources: connect
// (each driver's own function), run one statement, read its column names and types, fetch its
// rows a batch at a time, close.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::sql::client {

// What a cell holds once the driver has read it.
enum class CellKind : std::uint8_t {
  null,
  boolean,    // i: 0 or 1
  int64,      // i
  float64,    // d (decimals arrive here too)
  text,       // bytes: UTF-8 text
  bytes,      // bytes: raw binary value
  date,       // i: days since 1970-01-01
  time,       // bytes: time of day as "HH:MM:SS[.ffffff]" (or the server's own form)
  timestamp,  // i: microseconds since 1970-01-01 00:00:00 (zone-aware values in UTC)
};

// One cell of the current row. `bytes` stays valid until the sink returns.
struct Cell {
  CellKind kind = CellKind::null;
  std::int64_t i = 0;
  double d = 0.0;
  std::string_view bytes;
};

// A result column: its name, the server's name of its type and the kind its cells usually
// have. Drivers of typeless engines (SQLite) report CellKind::null and give each cell its own.
struct ColumnInfo {
  std::string name;
  std::string type_name;
  CellKind kind = CellKind::null;
};

// Receives fetched rows cell by cell, row after row, columns in result order.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void cell(std::size_t column, const Cell& value) = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement that returns rows. A text holding a second statement is refused with
  // sql::Error of kind MultipleStatements before anything reaches the server. Unread rows of
  // the previous statement are discarded. Throws sql::Error with the server's message.
  virtual void execute(std::string_view sql) = 0;
  // The columns of the current result (empty before the first execute).
  virtual const std::vector<ColumnInfo>& columns() const = 0;
  // Hands up to `max_rows` rows of the current result to `sink` and returns how many; 0 once
  // the result is exhausted. Throws sql::Error when reading fails.
  virtual std::size_t fetch_many(std::size_t max_rows, RowSink& sink) = 0;
  // Statements run after this end on the server after `limit` with the server's error (zero:
  // no limit, the default). PostgreSQL statement_timeout, MariaDB max_statement_time (MySQL
  // max_execution_time), SQLite a progress handler, SQL Server the ODBC query timeout.
  virtual void set_statement_timeout(std::chrono::milliseconds limit) = 0;
  // Ends the session (a read-only transaction is rolled back). Safe to call twice; never
  // throws. The destructor closes too.
  virtual void close() noexcept = 0;
};

}  // namespace vx::sql::client
