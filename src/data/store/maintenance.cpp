// Store maintenance and file statistics.
#include "data/store/maintenance.h"

#include <filesystem>
#include <mutex>

#include "data/store/internal/connections.h"
#include "data/store/internal/failure_report.h"
#include "data/store/internal/schema_cache.h"
#include "data/store/internal/write_lock.h"
#include "data/store/store_connection.h"
#include "platform/log/logger.h"

namespace vx::store {
namespace {

std::mutex& maintenance_lock() {  // _MAINTENANCE_LOCK
  static auto* m = new std::mutex;
  return *m;
}

std::int64_t size_or_zero(const std::string& path) {
  if (!std::filesystem::exists(path)) return 0;
  return static_cast<std::int64_t>(std::filesystem::file_size(path));
}

}  // namespace

StoreFileStats get_duckdb_file_stats() {
  StoreFileStats s;
  s.db_path = get_duckdb_path();
  s.wal_path = s.db_path + ".wal";
  s.db_size_bytes = size_or_zero(s.db_path);
  s.wal_size_bytes = size_or_zero(s.wal_path);
  return s;
}

MaintenanceReport run_database_maintenance(const std::function<void(int, const std::string&)>& progress_callback) {
  const std::string db_path = get_duckdb_path();
  const std::string wal_path = db_path + ".wal";
  ConnectionPtr conn;
  // Declared before the final step so that they are let go only after write mode is cleared.
  std::unique_lock maintenance(maintenance_lock(), std::defer_lock);
  std::unique_lock writer(store_writer_mutex(), std::defer_lock);
  // Final step on every way out: the connection closed, then write mode cleared.
  struct Final {
    ConnectionPtr& conn;
    ~Final() {
      if (conn) conn->close();
      _release_write_mode();
    }
  } final_step{conn};
  close_all_connections();
  _invalidate_schema_cache();
  MaintenanceReport report;
  report.before = get_duckdb_file_stats();
  auto step = [&](int progress, const std::string& message) {
    report.steps.push_back(message);
    log::root_logger().info("[DuckDBMaintenance] progress=" + std::to_string(progress) + " message=" + message);
    if (progress_callback) progress_callback(progress, message);
  };
  step(5, "DuckDB maintenance started.");
  maintenance.lock();
  // One writer at a time in this process: maintenance waits for running table writers.
  writer.lock();
  try {
    // Untracked and uncached: no writer's close touches it.
    conn = std::make_shared<StoreConnection>(store_database(), false);
    _configure_connection(*conn);
    step(15, "Running CHECKPOINT...");
    conn->execute("CHECKPOINT");
    step(45, "Running VACUUM...");
    conn->execute("VACUUM");
    step(75, "Running final CHECKPOINT...");
    conn->execute("CHECKPOINT");
    conn->close();
    conn.reset();
    report.after = get_duckdb_file_stats();
    if (std::filesystem::exists(wal_path))
      step(95, "Maintenance completed but WAL still exists. A process restart may be required to fully reclaim space.");
    _invalidate_schema_cache();
    step(100, "Database maintenance completed.");
    report.success = true;
    return report;
  } catch (...) {
    auto failure = std::current_exception();
    if (conn) {
      conn->close();
      conn.reset();
    }
    log_failure_with_trace("[DuckDBMaintenance] failed: ", "run_database_maintenance", failure);
    throw;
  }
}

}  // namespace vx::store
