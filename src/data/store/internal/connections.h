// The store's own side of its connections: the process's instance, the tracking list of open
// connections, the settings every connection gets, and the write-pending signal that holds
// readers back while a writer works. Only the store's writers and its tests use these.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "data/store/store_connection.h"
#include "platform/sql/duckdb_database.h"

namespace vx::store {

void _configure_connection(StoreConnection& conn);
void _track_connection(const ConnectionPtr& conn);
void _untrack_connection(const ConnectionPtr& conn);
void _safe_close_connection(const ConnectionPtr& conn);
// How many connections are tracked now (diagnostics and tests).
std::size_t open_connection_count();
// The calling thread's cached connection, if any (tests).
ConnectionPtr thread_cached_connection();

// The store's memory limit in MiB (foundation::store_memory_limit_mib: VEXORANT_STORE_MEMORY_MB,
// else a fraction of the request memory budget).
std::uint64_t store_memory_limit_mib();
// The process's store instance on the current store path (opened on first use), with that
// memory limit and spilling to DataSet/temp beside the store file, at most
// foundation::store_spill_limit_mib there.
std::shared_ptr<sql::duckdb::Database> store_database();
// Forgets the process's instance; it closes once the last connection on it is gone.
void release_store_database();
// When the engine has invalidated `conn`'s instance after a fatal error (a rollback that failed
// on a full disk), forgets that instance, so that the next connection opens the store file
// afresh, and logs it once; true when it did. Connections still open on the old instance fail
// and are replaced at their next use.
bool reopen_if_invalidated(StoreConnection& conn);
// Whether the store file's disk has next to no room left (under a few MiB for the store's user).
// A write the engine could not even roll back names no cause of its own; on such a disk the
// cause is the disk.
bool store_disk_nearly_full();

// The write-pending signal, counted: each raise is matched by one clear.
void raise_write_pending();
void clear_write_pending();
bool write_pending();
// Returns at once when clear; else waits until cleared, at most `limit`. True when clear.
bool wait_write_pending_clear(std::chrono::milliseconds limit);

}  // namespace vx::store
