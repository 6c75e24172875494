// A connection to a DuckDB database: queries, prepared statements, interrupts, registered sources.
#pragma once

#include <duckdb.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/sql/duckdb_prepared.h"
#include "platform/sql/duckdb_result.h"
#include "platform/sql/duckdb_table_source.h"
#include "platform/sql/duckdb_transaction.h"
#include "platform/sql/result_share.h"
#include "platform/sql/value.h"

namespace vx::sql::duckdb {

class Database;

// The bound of the engine that a failure ran out of (sql::ErrorKind::OutOfMemory): its memory
// limit, or the room it may spill to; none for any other failure.
std::optional<EngineBound> bound_ran_out(std::exception_ptr failure);

namespace detail {
struct ConnectionState;
}

struct Progress {
  double percentage = 0;  // 0..100
  std::uint64_t rows_processed = 0;
  std::uint64_t total_rows = 0;
};

// Not thread-safe: a connection belongs to one thread at a time (open one per thread; DuckDB's
// MVCC lets them read while another writes). The exceptions are interrupt() and progress(),
// which are meant to be called from other threads while a statement runs.
class Connection {
 public:
  explicit Connection(Database& database);
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection();

  // Runs statement text composed by the program (several statements allowed; the last one's
  // result is returned). Values never go into the text: use the overload with parameters.
  Result query(std::string_view sql);
  // Prepares `sql` (one statement), binds `params` to $1, $2, ... / ? in order, and runs it.
  Result query(std::string_view sql, std::span<const Value> params);
  Result query(std::string_view sql, std::initializer_list<Value> params) {
    return query(sql, std::span<const Value>(params.begin(), params.size()));
  }
  // query() for statements whose result is not needed.
  void execute(std::string_view sql) { query(sql); }
  PreparedStatement prepare(std::string_view sql);

  // BEGIN TRANSACTION now; ROLLBACK when the guard dies without commit().
  [[nodiscard]] Transaction transaction();

  // Runs `attempt`, a unit of work of the calling thread on this connection that undoes all it
  // did when it fails (its own transaction, rolled back as it unwinds), and runs it again when
  // it fails for want of the engine's memory or spill room (ErrorKind::OutOfMemory) while
  // another thread's statement ran on the database beside it: once one of those has ended, as
  // often and for as long as the thread's patience allows (sql::memory_patience). A statement of
  // the unit that ran out of memory counts even when the unit caught its failure and met only
  // the aborted transaction after it. A unit that ran short with the database to itself, or
  // whose commit had begun (a failed commit may have taken effect), fails for good, with the
  // engine's out-of-memory error; any other failure passes on as it is.
  void run_again_short_of_memory(const std::function<void()>& attempt);

  // Makes the statement running on this connection fail with an interrupted error
  // (sql::Error::is_interrupted()). Callable from any thread; does nothing when idle.
  void interrupt();
  // Progress of the running statement, when DuckDB can estimate it (table scans) and the
  // connection tracks it. Any thread.
  std::optional<Progress> progress() const;
  // Turns the estimate that progress() reads on or off for later statements (off at first:
  // DuckDB then asks every running pipeline for its progress, a cost to each statement).
  void track_progress(bool on = true);

  // Exposes `source` to SQL on this connection only, under `name` (case-insensitive, as DuckDB
  // names are): "SELECT ... FROM <name>" reads it unless a real table or view of that name
  // exists. Registering a name again replaces the earlier source. The registration ends when the
  // returned guard dies, unregister_source() is called, or the connection closes; a statement
  // already running keeps the source alive until it finishes. Thread-safe.
  [[nodiscard]] SourceRegistration register_source(std::string_view name, std::shared_ptr<const TableSource> source);
  void unregister_source(std::string_view name);

  duckdb_connection handle() const noexcept;

 private:
  friend class Appender;
  std::shared_ptr<detail::ConnectionState> state_;
};

// How many engine connections this process has set aside unclosed. A connection closes when its
// last holder lets it go; when it still holds a transaction the engine cannot roll back (a
// database the engine invalidated after a fatal error), or its close fails, the engine's close
// would throw from a destructor and end the process: it is set aside instead, its database no
// longer usable() (the owner opens the file again), and a warning is logged.
std::size_t connections_set_aside() noexcept;

}  // namespace vx::sql::duckdb
