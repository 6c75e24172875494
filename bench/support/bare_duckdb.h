// DuckDB through its C API alone, for the bare side of a comparison with the store: a store file
// opened with the store's settings (worker threads, memory limit), connections set as the
// store sets them, each statement run directly and every chunk of its result fetched.
#pragma once

#include <duckdb.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vx::bench {

class BareDuckDb {
 public:
  BareDuckDb(const std::string& path, int threads, std::uint64_t memory_limit_mib) : threads_(threads) {
    duckdb_config config = nullptr;
    if (duckdb_create_config(&config) != DuckDBSuccess) throw std::runtime_error("duckdb config failed");
    duckdb_set_config(config, "threads", std::to_string(threads).c_str());
    duckdb_set_config(config, "memory_limit", (std::to_string(memory_limit_mib) + "MiB").c_str());
    char* error = nullptr;
    const bool opened = duckdb_open_ext(path.c_str(), &db_, config, &error) == DuckDBSuccess;
    duckdb_destroy_config(&config);
    if (!opened) {
      std::string message = error ? error : "duckdb open failed";
      duckdb_free(error);
      throw std::runtime_error(message);
    }
  }
  ~BareDuckDb() { duckdb_close(&db_); }
  BareDuckDb(const BareDuckDb&) = delete;
  BareDuckDb& operator=(const BareDuckDb&) = delete;

  class Connection {
   public:
    explicit Connection(BareDuckDb& db) : Connection(db.db_, db.threads_) {}
    // A connection on a database opened elsewhere (the store's, say); `progress` turns DuckDB's
    // progress tracking on, as our own connections have it.
    Connection(duckdb_database db, int threads, bool progress = false) {
      if (duckdb_connect(db, &con_) != DuckDBSuccess) throw std::runtime_error("duckdb connect failed");
      run("SET preserve_insertion_order=false");
      run("SET threads=" + std::to_string(threads));
      if (progress) run("SET enable_progress_bar = true; SET enable_progress_bar_print = false");
    }
    ~Connection() { duckdb_disconnect(&con_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The statement's result rows, every chunk fetched.
    std::size_t run(const std::string& sql) {
      duckdb_result result;
      if (duckdb_query(con_, sql.c_str(), &result) != DuckDBSuccess) {
        std::string message = duckdb_result_error(&result);
        duckdb_destroy_result(&result);
        throw std::runtime_error(message);
      }
      return fetch(result);
    }
    // The same, prepared and then executed.
    std::size_t run_prepared(const std::string& sql) {
      duckdb_prepared_statement statement = nullptr;
      if (duckdb_prepare(con_, sql.c_str(), &statement) != DuckDBSuccess) {
        std::string message = duckdb_prepare_error(statement) ? duckdb_prepare_error(statement) : "prepare failed";
        duckdb_destroy_prepare(&statement);
        throw std::runtime_error(message);
      }
      duckdb_result result;
      const bool ok = duckdb_execute_prepared(statement, &result) == DuckDBSuccess;
      duckdb_destroy_prepare(&statement);
      if (!ok) {
        std::string message = duckdb_result_error(&result);
        duckdb_destroy_result(&result);
        throw std::runtime_error(message);
      }
      return fetch(result);
    }

   private:
    static std::size_t fetch(duckdb_result& result) {
      std::size_t rows = 0;
      for (duckdb_data_chunk chunk; (chunk = duckdb_fetch_chunk(result)) != nullptr;) {
        rows += duckdb_data_chunk_get_size(chunk);
        duckdb_destroy_data_chunk(&chunk);
      }
      duckdb_destroy_result(&result);
      return rows;
    }

    duckdb_connection con_ = nullptr;
  };

 private:
  duckdb_database db_ = nullptr;
  int threads_;
};

}  // namespace vx::bench
