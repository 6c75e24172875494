// The store file and its connections: one read-write DuckDB instance per process on the store
// file and a cached read connection per thread. The writers' connections, their tracking and the
// write-pending signal are the store's own (internal/connections.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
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
//
// The engine's connection under it outlives it: a closed read connection hands its engine
// connection, configured and with its prepared statements, to the next read connection opened
// on the same instance (any thread), so that a request costs neither a connect nor the settings.
// Statements with parameters are prepared once per engine connection and store generation.
class StoreConnection {
 public:
  StoreConnection(std::shared_ptr<sql::duckdb::Database> database, bool read_only);
  // Opens on an idle engine connection of the instance when there is one (configured() then
  // says so), else on a new one.
  static std::shared_ptr<StoreConnection> open(std::shared_ptr<sql::duckdb::Database> database, bool read_only);
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;
  ~StoreConnection();

  bool read_only() const noexcept { return read_only_; }
  bool closed() const noexcept { return !engine_; }
  std::thread::id owner() const noexcept { return owner_; }
  // Whether the engine connection has had the store's settings already.
  bool configured() const noexcept { return configured_; }
  void mark_configured() noexcept { configured_ = true; }

  sql::duckdb::Result query(std::string_view sql);
  sql::duckdb::Result query(std::string_view sql, std::span<const sql::Value> params);
  sql::duckdb::Result query(std::string_view sql, std::initializer_list<sql::Value> params) {
    return query(sql, std::span<const sql::Value>(params.begin(), params.size()));
  }
  void execute(std::string_view sql) { query(sql); }
  // The underlying connection; throws sql::Error when closed.
  sql::duckdb::Connection& raw();
  // Idempotent. A read connection's engine connection waits for the next read connection.
  void close() noexcept;
  // Closes without handing the engine connection on (it failed).
  void discard() noexcept;
  // The instance it was opened on (none once closed).
  const std::shared_ptr<sql::duckdb::Database>& database() const noexcept { return database_; }

  // The engine connection and what is kept with it.
  struct Engine;

 private:
  StoreConnection(std::shared_ptr<sql::duckdb::Database> database, bool read_only, std::unique_ptr<Engine> engine);
  sql::duckdb::Result query_kept(std::string_view sql, std::span<const sql::Value> params);
  // A failure that says the engine gave up on the instance makes the process forget it: the
  // next connection opens the store again.
  void note_failure(const std::exception& e) const noexcept;

  std::shared_ptr<sql::duckdb::Database> database_;
  std::unique_ptr<Engine> engine_;
  bool read_only_;
  bool configured_ = false;
  std::thread::id owner_;
};

using ConnectionPtr = std::shared_ptr<StoreConnection>;

// BASE_DIR / "DataSet" / "datastudio.duckdb"; creates the directory the first time a thread asks
// for a base folder (the OS failure passes on).
std::string get_duckdb_path();

// The thread's cached read connection (read_only true), or a fresh tracked write connection.
ConnectionPtr get_connection(bool read_only = true);
// Closes the thread's cached read connection; the request teardown calls it.
void close_thread_connection();

// A large write of the store (a dataset built) leaves the blocks of the table it wrote, and of
// what it read to profile it, held in the engine's buffer pool up to the store's memory limit,
// so that each write would keep a few more megabytes than the one before. While this lives it
// notes the table blocks held; at its end it has the engine evict as many bytes of unpinned
// table blocks as the write added (the oldest first), by lowering the memory limit by that much
// for a moment and setting it back. The limit is lowered only while no other statement of the
// store runs (statements that begin meanwhile wait, and those under way are waited for a moment);
// with others still running the blocks stay until the store is next quiet. Declare it at the
// start of the job; never throws.
class ReleaseWrittenBlocksAtEnd {
 public:
  ReleaseWrittenBlocksAtEnd() noexcept;
  ~ReleaseWrittenBlocksAtEnd();
  ReleaseWrittenBlocksAtEnd(const ReleaseWrittenBlocksAtEnd&) = delete;
  ReleaseWrittenBlocksAtEnd& operator=(const ReleaseWrittenBlocksAtEnd&) = delete;

 private:
  std::optional<std::int64_t> table_bytes_;
};

// Between bursts of work: the engine evicts every unpinned block it caches (the memory limit
// lowered to almost nothing for a moment, then set back, with no statement of the store running
// and none beginning meanwhile), and the allocator hands its free pages back to the system, so
// that the server's size returns near where it was before the burst. Does nothing to a store
// that is not open or has statements under way. Never throws.
void release_idle_memory() noexcept;
// release_idle_memory() on a thread of its own each time the store has been quiet for `after`:
// no statement has run on it (requests', background builds' and refreshes', reports', every
// one), no transaction or appender has been open. Set once, by the server's composition.
void release_memory_when_quiet(std::chrono::milliseconds after);

// The store's connections give rows in any order (the scan is faster so); while this lives the
// connection keeps the table's order, and a LIMIT/OFFSET read stops after its rows: a page of a
// table is the same rows every time.
class TableOrder {
 public:
  explicit TableOrder(StoreConnection& conn);
  ~TableOrder();
  TableOrder(const TableOrder&) = delete;
  TableOrder& operator=(const TableOrder&) = delete;

 private:
  StoreConnection& conn_;
};

}  // namespace vx::store
