// The frame of every store write: the table's write lock, a writer session, the body on the
// writer's connection, and on a failure the clean-up (a shadow table dropped, cache entries of a
// half-done change invalidated), one report and a false result. Each write notes for its thread
// whether it failed for want of disk space or of the store's memory.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/foundation/write_failure.h"
#include "data/store/internal/connections.h"
#include "data/store/internal/failure_report.h"
#include "data/store/internal/write_lock.h"
#include "data/store/store_connection.h"
#include "data/store/write_safety.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/statement_slot.h"

namespace vx::store {

struct WriteFailureReport {
  std::string_view prefix;  // "DuckDB upsert hatası: "
  ReportStyle style = ReportStyle::printed_line_and_trace;
};

// Runs body(conn) under the write lock of `table_name` taken for `operation`, in a writer session
// holding write mode as `mode` says.
// True when the body returns. When it fails: on_failure(conn) runs (its own failures ignored),
// the failure is reported as `report` says, and the result is false. Failures of taking the lock
// or entering write mode pass on to the caller.
template <class Body, class OnFailure>
bool run_table_write(std::optional<std::string_view> table_name, std::string_view operation,
                     const WriteFailureReport& report, Body&& body, OnFailure&& on_failure,
                     WriteMode mode = WriteMode::whole) {
  TableWriteLock lock(table_name, std::string(operation));
  // A write waits for the memory that other work on the store holds and runs again, as long as
  // a background task may wait, until a stop interrupts the store's writes.
  sql::BackgroundWorkScope patient(store_writes_interrupted);
  WriterSession session(mode);
  try {
    std::forward<Body>(body)(session.conn());
    foundation::note_write_outcome(false);
    return true;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    const bool lacked_space = foundation::lacks_space(failure) || store_disk_nearly_full();
    foundation::note_write_outcome(lacked_space);
    if (!lacked_space && sql::duckdb::bound_ran_out(failure) == sql::EngineBound::memory)
      foundation::note_write_short_of_store_memory();
    try {
      // A failure the engine could not roll back (a full disk) leaves its instance unusable:
      // the store file is opened again and the clean-up runs there.
      if (reopen_if_invalidated(session.conn())) {
        ConnectionPtr fresh = get_connection(false);
        struct Close {
          ConnectionPtr& conn;
          ~Close() { _safe_close_connection(conn); }
        } close{fresh};
        std::forward<OnFailure>(on_failure)(*fresh);
      } else {
        std::forward<OnFailure>(on_failure)(session.conn());
      }
    } catch (...) {
    }
    report_failure(report.prefix, operation, report.style, failure);
    return false;
  }
}

template <class Body>
bool run_table_write(std::optional<std::string_view> table_name, std::string_view operation,
                     const WriteFailureReport& report, Body&& body) {
  return run_table_write(table_name, operation, report, std::forward<Body>(body), [](StoreConnection&) {});
}

}  // namespace vx::store
