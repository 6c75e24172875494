// Process-wide settings of the store: where its base directory is, how long readers wait for a
// writer to leave write mode, and how many DuckDB worker threads it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vx::store {

// The directory under which the store keeps "DataSet/datastudio.duckdb". Unset (the default),
// it is the foundation's BASE_DIR; tools and tests point it elsewhere.
void set_store_base_dir(std::optional<std::string> dir);
std::string store_base_dir();

// The longest a reader waits in get_connection while write mode is raised (30 s by default).
void set_write_mode_wait(std::chrono::milliseconds wait);
std::chrono::milliseconds write_mode_wait();

// DuckDB's worker threads for the store: VEXORANT_STORE_THREADS when it is a whole number from 1
// to 256, else 2. Read every time (a connection is configured once).
int store_threads();
// The store's memory limit in MiB (foundation::store_memory_limit_mib: VEXORANT_STORE_MEMORY_MB,
// else a fraction of the request memory budget).
std::uint64_t store_memory_limit_mib();

}  // namespace vx::store
