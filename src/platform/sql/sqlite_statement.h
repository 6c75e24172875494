// A prepared SQLite statement: bound parameters, stepping, typed column access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sql/value.h"

struct sqlite3_stmt;

namespace vx::sql::sqlite {

// SQLite's storage class of a column value in the current row.
enum class ColumnType { Integer, Float, Text, Blob, Null };

// Owned by one thread at a time, like the Database it comes from; finalized on destruction.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in SQLite. A name may be given with its prefix (":id",
  // "@id", "$id") or without (then ":id", "@id" and "$id" are tried). Unknown names throw.
  // Value maps bool to 0/1; Date, Timestamp and Interval have no SQLite form and throw.
  Statement& bind(int index, const Value& value);
  Statement& bind(std::string_view name, const Value& value);
  Statement& bind_null(int index);
  Statement& bind_int64(int index, std::int64_t value);
  Statement& bind_double(int index, double value);
  Statement& bind_text(int index, std::string_view text);
  // Binds `text` without copying it: its bytes must stay unchanged until the statement is
  // bound anew there, finalised, or its bindings cleared (stepping and resetting keep them).
  Statement& bind_text_unowned(int index, std::string_view text);
  Statement& bind_blob(int index, std::string_view bytes);
  int parameter_count() const;
  int parameter_index(std::string_view name) const;

  // Runs to the next row: true when a row is available, false when the statement is done.
  // Throws sql::Error (is_busy() when the database stayed locked past the busy timeout); the
  // statement is then reset and may be stepped again.
  bool step();
  // Steps through every row, for statements whose rows are not needed.
  void run();
  // Makes the statement runnable again; bindings are kept.
  void reset();
  void clear_bindings();

  // Columns are numbered from 0. Texts and blobs stay valid until the next step, reset or
  // another access of the same column in a different form.
  int column_count() const;
  std::string_view column_name(int column) const;
  int column_index(std::string_view name) const;  // throws for an unknown name
  ColumnType column_type(int column) const;
  bool is_null(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string_view column_text(int column) const;
  std::string_view column_blob(int column) const;
  Value column_value(int column) const;  // Null, int64, double, text or Blob

  bool is_null(std::string_view name) const { return is_null(column_index(name)); }
  std::int64_t column_int64(std::string_view name) const { return column_int64(column_index(name)); }
  double column_double(std::string_view name) const { return column_double(column_index(name)); }
  std::string_view column_text(std::string_view name) const { return column_text(column_index(name)); }
  std::string_view column_blob(std::string_view name) const { return column_blob(column_index(name)); }
  Value column_value(std::string_view name) const { return column_value(column_index(name)); }

  std::string_view sql() const;
  sqlite3_stmt* handle() const noexcept { return stmt_; }

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
  void check_bind(int rc) const;
  void check_column(int column) const;

  sqlite3_stmt* stmt_ = nullptr;
  bool started_ = false;  // stepped since the last prepare or reset
};

}  // namespace vx::sql::sqlite
