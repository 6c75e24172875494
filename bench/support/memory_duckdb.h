// An in-memory DuckDB database with one connection, for benchmarks that time DuckDB doing the
// same work as our code; a failed statement throws with DuckDB's message.
#pragma once

#include <duckdb.h>

#include <stdexcept>
#include <string>

namespace vx::bench {

struct MemoryDuckDb {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  MemoryDuckDb() {
    if (duckdb_open(nullptr, &db) != DuckDBSuccess || duckdb_connect(db, &con) != DuckDBSuccess)
      throw std::runtime_error("duckdb open failed");
  }
  ~MemoryDuckDb() {
    duckdb_disconnect(&con);
    duckdb_close(&db);
  }
  MemoryDuckDb(const MemoryDuckDb&) = delete;
  MemoryDuckDb& operator=(const MemoryDuckDb&) = delete;
  void run(const std::string& sql) {
    duckdb_result r;
    if (duckdb_query(con, sql.c_str(), &r) != DuckDBSuccess) {
      std::string e = duckdb_result_error(&r);
      duckdb_destroy_result(&r);
      throw std::runtime_error(e);
    }
    duckdb_destroy_result(&r);
  }
};

}  // namespace vx::bench
