// Store maintenance (CHECKPOINT, VACUUM, CHECKPOINT) and the sizes of the store's files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx::store {

struct StoreFileStats {
  std::string db_path;
  std::string wal_path;
  std::int64_t db_size_bytes = 0;
  std::int64_t wal_size_bytes = 0;
};

struct MaintenanceReport {
  bool success = true;
  StoreFileStats before;
  StoreFileStats after;
  std::vector<std::string> steps;
};

StoreFileStats get_duckdb_file_stats();

// Reports each step to the log ("[DuckDBMaintenance] progress=.. message=..") and to the
// callback (progress, message); a failure is logged and passed on.
MaintenanceReport run_database_maintenance(const std::function<void(int, const std::string&)>& progress_callback = {});

}  // namespace vx::store
