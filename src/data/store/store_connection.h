// The store file and its connections: one read-write DuckDB instance per process on the store
// file and a cached read connection per thread. The writers' connections, their tracking and the
// write-pending signal are the store's own (internal/connections.h).
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"

namespace vx::store {

// One connection of the store instance. A closed connection fails every statement, so that its
// owner notices and replaces it. Belongs to the thread that opened it.
class StoreConnection {
 public:
  StoreConnection(std::shared_ptr<sql::duckdb::Database> database, bool read_only);
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  bool read_only() const noexcept { return read_only_; }
  bool closed() const noexcept { return !conn_.has_value(); }
  std::thread::id owner() const noexcept { return owner_; }

  sql::duckdb::Result query(std::string_view sql);
  sql::duckdb::Result query(std::string_view sql, std::span<const sql::Value> params);
  sql::duckdb::Result query(std::string_view sql, std::initializer_list<sql::Value> params) {
    return query(sql, std::span<const sql::Value>(params.begin(), params.size()));
  }
  void execute(std::string_view sql) { query(sql); }
  // The underlying connection; throws sql::Error when closed.
  sql::duckdb::Connection& raw();
  // Idempotent.
  void close() noexcept;

 private:
  std::shared_ptr<sql::duckdb::Database> database_;
  std::optional<sql::duckdb::Connection> conn_;
  bool read_only_;
  std::thread::id owner_;
};

using ConnectionPtr = std::shared_ptr<StoreConnection>;

// BASE_DIR / "DataSet" / "datastudio.duckdb"; creates the directory (the OS failure passes on).
std::string get_duckdb_path();

// The thread's cached read connection (read_only true), or a fresh tracked write connection.
ConnectionPtr get_connection(bool read_only = true);
// Closes the thread's cached read connection; the request teardown calls it.
void close_thread_connection();

}  // namespace vx::store
