// The one exception type of the SQL wrappers, carrying the engine's message and result code.
#pragma once

#include <stdexcept>
#include <string>

namespace vx::sql {

// What kind of failure an Error is, so callers can react without parsing messages.
enum class ErrorKind {
  Other,
  Busy,         // SQLite: the database is locked by another connection (SQLITE_BUSY / SQLITE_LOCKED)
  Interrupted,  // the statement was interrupted (DuckDB interrupt, SQLITE_INTERRUPT)
  Constraint,   // a constraint was violated
  ReadOnly,     // a write was refused because the database is open read-only
  Injected,     // raised by the fault-injection hook of tests
  MultipleStatements,  // a text meant to hold one statement holds a second one
  Connection,   // a client could not connect or lost its connection
  TimedOut,     // the statement ran past the calling thread's time limit (statement_deadline.h)
  TooLarge,     // the result would pass the calling thread's share of result memory (result_share.h)
  OutOfMemory,  // DuckDB ran out of its memory limit or of the room it may spill to
};

class Error : public std::runtime_error {
 public:
  // `code` is the engine's own code: SQLite's extended result code, or DuckDB's duckdb_error_type.
  explicit Error(const std::string& message, ErrorKind kind = ErrorKind::Other, int code = 0)
      : std::runtime_error(message), kind_(kind), code_(code) {}

  ErrorKind kind() const noexcept { return kind_; }
  int code() const noexcept { return code_; }
  bool is_busy() const noexcept { return kind_ == ErrorKind::Busy; }
  bool is_interrupted() const noexcept { return kind_ == ErrorKind::Interrupted; }
  bool is_timed_out() const noexcept { return kind_ == ErrorKind::TimedOut; }

 private:
  ErrorKind kind_;
  int code_;
};

}  // namespace vx::sql
