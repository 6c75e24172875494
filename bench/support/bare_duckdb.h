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
    explicit Connection(BareDuckDb& db) {
      if (duckdb_connect(db.db_, &con_) != DuckDBSuccess) throw std::runtime_error("duckdb connect failed");
      run("SET preserve_insertion_order=false");
      run("SET threads=" + std::to_string(db.threads_));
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
      std::size_t rows = 0;
      for (duckdb_data_chunk chunk; (chunk = duckdb_fetch_chunk(result)) != nullptr;) {
        rows += duckdb_data_chunk_get_size(chunk);
        duckdb_destroy_data_chunk(&chunk);
      }
      duckdb_destroy_result(&result);
      return rows;
    }

   private:
    duckdb_connection con_ = nullptr;
  };

 private:
  duckdb_database db_ = nullptr;
  int threads_;
};

}  // namespace vx::bench
