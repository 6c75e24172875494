// Table write locks, write mode and the writer protocol every store writer follows.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "data/store/store_connection.h"

namespace vx::store {

// The normalised reference and its mutex (created on first use, never removed).
std::pair<std::string, std::shared_ptr<std::mutex>> _get_table_write_lock(std::optional<std::string_view> table_name);

// Scoped table write lock. One store-wide writer mutex is taken before the table's own, so one
// thread writes at a time and a writer never has to close connections other threads hold.
// Logs "[DuckDBLock] waiting/acquired/released operation=... table=...".
class TableWriteLock {
 public:
  explicit TableWriteLock(std::optional<std::string_view> table_name, std::string operation = "write");
  ~TableWriteLock();
  TableWriteLock(const TableWriteLock&) = delete;
  TableWriteLock& operator=(const TableWriteLock&) = delete;
  const std::string& table_ref() const noexcept { return table_ref_; }

 private:
  std::string table_ref_;
  std::string operation_;
  std::shared_ptr<std::mutex> lock_;
  std::unique_lock<std::recursive_mutex> writer_;
};

// Runs body(table_ref) under the table's write lock.
template <class Body>
auto table_write_lock(std::optional<std::string_view> table_name, std::string operation, Body&& body) {
  TableWriteLock guard(table_name, std::move(operation));
  return std::forward<Body>(body)(guard.table_ref());
}

// The store-wide writer mutex (maintenance takes it too).
std::recursive_mutex& store_writer_mutex();

// Raises write mode and closes the calling thread's own connections. Other threads' connections
// stay open: with one instance per process their readers keep a consistent snapshot.
void close_all_connections();
void _release_write_mode();

// How long a writer holds write mode: for its whole work (writes into the live table), or only
// around the swap (rebuilds filling a shadow table, which readers never see until the swap).
enum class WriteMode { whole, swap_only };

// Raises write mode on construction and clears it on destruction.
class WriteModeScope {
 public:
  WriteModeScope();
  ~WriteModeScope();
  WriteModeScope(const WriteModeScope&) = delete;
  WriteModeScope& operator=(const WriteModeScope&) = delete;
};

// Steps 2, 3 and 5 of the writer protocol: close_all_connections (in whole mode) and a write
// connection at construction; closing it and clearing write mode on every way out (also when
// opening failed).
class WriterSession {
 public:
  explicit WriterSession(WriteMode mode = WriteMode::whole);
  ~WriterSession();
  WriterSession(const WriterSession&) = delete;
  WriterSession& operator=(const WriterSession&) = delete;
  StoreConnection& conn() { return *conn_; }
  const ConnectionPtr& ptr() const { return conn_; }

 private:
  ConnectionPtr conn_;
  WriteMode mode_;
};

}  // namespace vx::store
