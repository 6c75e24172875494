// A prepared DuckDB statement with bound parameters.
#pragma once

#include <duckdb.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/sql/duckdb_result.h"
#include "platform/sql/value.h"

namespace vx::sql::duckdb {

namespace detail {
struct ConnectionState;
}

// Belongs to the thread of its connection. May be executed many times with new bindings.
class PreparedStatement {
 public:
  PreparedStatement(PreparedStatement&& other) noexcept;
  PreparedStatement& operator=(PreparedStatement&& other) noexcept;
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  ~PreparedStatement();

  std::size_t parameter_count() const;
  // Parameters are numbered from 1 ($1 or the first ?). Names are those of $name parameters,
  // with or without the "$". Throws sql::Error for an unknown parameter or a value DuckDB refuses
  // (text that is not valid UTF-8 included).
  PreparedStatement& bind(std::size_t index, const Value& value);
  PreparedStatement& bind(std::string_view name, const Value& value);
  // Binds values[i] to parameter i + 1.
  PreparedStatement& bind_all(std::span<const Value> values);
  void clear_bindings();

  Result execute();
  // The result computed as its chunks are read, not held whole first (its row_count() is 0); the
  // connection serves nothing else until the result is read or gone.
  Result execute_streaming();
  const std::string& sql() const noexcept { return sql_; }
  duckdb_prepared_statement handle() const noexcept { return statement_; }

 private:
  friend class Connection;
  PreparedStatement(duckdb_prepared_statement statement, std::shared_ptr<detail::ConnectionState> owner,
                    std::string sql);

  duckdb_prepared_statement statement_ = nullptr;
  std::shared_ptr<detail::ConnectionState> owner_;
  std::string sql_;
};

}  // namespace vx::sql::duckdb
