// The operations log database (`ops_telemetry.db` in the configuration directory): its
// connection recipe, schema, pruning by age and by size, and the five writes. Every failure reaches the
// caller; the recording facade is the layer that keeps them away from requests and jobs.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/print_sink.h"
#include "app/telemetry/time_stamp.h"
#include "platform/json/json.h"
#include "platform/sql/sqlite_database.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::telemetry {

using json::Json;

inline constexpr const char* kTelemetryDbFileName = "ops_telemetry.db";

// VEXORANT_OPS_LOG_MAX_MB in bytes: the size the database file is kept under (whole MiB, default
// 512; 0, an unreadable or a negative value gives the default).
std::uint64_t ops_log_max_bytes();

// Keeps nothing between calls but its paths and clock: each operation opens its own connection
// on the calling thread and closes it before returning, so one store serves every thread.
class TelemetryStore {
 public:
  // `max_bytes`: the size limit of the database (ops_log_max_bytes() when not given).
  TelemetryStore(foundation::Directories dirs, foundation::PrintSink print, Clock clock = system_now,
                 std::optional<std::uint64_t> max_bytes = std::nullopt);

  // The database file, worked out once from the configuration directory.
  const std::string& DB_FILE() const { return db_file_; }

  // The current UTC time stamp, by the store's clock.
  std::string utcnow_iso() const;
  // The store's clock reading.
  TimePoint now() const { return clock_(); }

  // A new connection: configuration directory ensured, busy time-out of 5 seconds, WAL and
  // NORMAL synchronisation asserted. The caller owns and closes it; the paged queries use it too.
  sql::sqlite::Database _connect() const;

  // Creates the missing tables and indexes; running it again changes nothing.
  void init_telemetry_db() const;
  // Deletes, in one transaction, every row older than its table's retention; then prunes by size.
  void prune_old_data() const;
  // The log's size counts the pages in use and its write-ahead file ("-wal"): a write-ahead file
  // past a tenth of the limit is folded into the database and cut back first. When the size
  // passes nine tenths of the limit, deletes the oldest rows of all the tables together (by
  // their time column), a slice per transaction, until it is down to eight tenths: the pages
  // freed are reused, so the files stay under the limit. The first pruning after the log was
  // below half its limit prints one line (a log kept at its limit says so once, not at every
  // pruning); returns how many rows were deleted.
  std::uint64_t prune_to_size(sql::sqlite::Database& db) const;
  std::uint64_t max_bytes() const { return max_bytes_; }
  // Start-up, after pruning: a file still larger than the limit (its free pages are reused but
  // never handed back, say from a run with a larger limit) is rewritten without them (VACUUM).
  void shrink_to_limit() const;

  // Each takes one record object keyed by column names (other keys ignored) and writes one row in
  // its own transaction. A record that is not an object, or a value that has no SQL form (a list,
  // an object), fails before anything is written.
  void record_request(const Json& payload) const;
  void upsert_active_session(const Json& payload) const;
  void record_job_event(const Json& payload) const;
  void record_error(const Json& payload) const;
  void record_system_snapshot(const Json& payload) const;

 private:
  foundation::Directories dirs_;
  foundation::PrintSink print_;
  Clock clock_;
  std::uint64_t max_bytes_;
  std::string db_file_;
  // The line of the current crossing of the limit was printed.
  mutable std::atomic<bool> said_near_limit_{false};
};

// The tables that take records, in one order for the writer's prepared inserts.
enum class TelemetryTable { request_logs, active_sessions, job_runs, error_logs, system_snapshots };

// One record on its way to its table; the payload is read as the single writes read it.
struct TelemetryRow {
  TelemetryTable table;
  Json payload;
};

// One connection kept open across many batches, with each table's insert prepared once: the
// operations log's single writer uses it so that a recorded request costs one bound insert
// rather than an open, two PRAGMAs, a prepare, a commit and a close. Used by one thread.
class KeptConnection {
 public:
  // Opens by the store's recipe; throws as _connect does. `store` must outlive the connection.
  explicit KeptConnection(const TelemetryStore& store);
  ~KeptConnection();
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  // Writes `rows` in order in one transaction and returns how many were written. A row that
  // cannot be written (a payload that is not a record, a value without an SQL form) is skipped
  // alone. A failure of the database itself (locked past the busy time-out, a full disk) rolls
  // the whole batch back and throws: a batch is in the file completely or not at all.
  std::size_t write_batch(const std::vector<TelemetryRow>& rows);
  // The store's prune_to_size on this connection.
  std::uint64_t prune_to_size();

 private:
  static std::vector<bool> superseded_session_rows(const std::vector<TelemetryRow>& rows);

  struct Statements;
  const TelemetryStore& store_;
  sql::sqlite::Database db_;
  std::unique_ptr<Statements> statements_;
};

}  // namespace vx::telemetry
