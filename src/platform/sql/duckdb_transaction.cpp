// RAII guard of an explicit DuckDB transaction on one connection.
#include "platform/sql/duckdb_transaction.h"

#include <utility>

#include "platform/sql/duckdb_detail.h"
#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"

namespace vx::sql::duckdb {

Transaction::Transaction(std::shared_ptr<detail::ConnectionState> connection) : connection_(std::move(connection)) {
  check_fail_hook("BEGIN TRANSACTION");
  work_ = detail::begin_work(connection_->database);
  duckdb_result r;
  if (duckdb_query(connection_->con, "BEGIN TRANSACTION", &r) != DuckDBSuccess) detail::throw_result_error(r);
  duckdb_destroy_result(&r);
  connection_->in_transaction = true;
  connection_->open_transaction = true;
}

Transaction::~Transaction() {
  if (connection_ == nullptr) return;
  connection_->in_transaction = false;
  // A transaction the engine could not roll back stays open: the connection's close sees to it.
  (void)detail::end_transaction(*connection_);
  work_.reset();
}

void Transaction::commit() {
  if (connection_ == nullptr) throw Error("transaction already ended");
  check_fail_hook("COMMIT");  // before the guard lets go, so that an injected failure rolls back
  auto connection = std::move(connection_);
  connection->in_transaction = false;
  detail::note_unit_commit(*connection->database);
  duckdb_result r;
  if (duckdb_query(connection->con, "COMMIT", &r) != DuckDBSuccess) {
    // DuckDB keeps a transaction whose commit failed open in an aborted state: end it.
    (void)detail::end_transaction(*connection);
    work_.reset();
    detail::throw_result_error(r);
  }
  duckdb_destroy_result(&r);
  connection->open_transaction = false;
  work_.reset();
}

void Transaction::rollback() {
  if (connection_ == nullptr) throw Error("transaction already ended");
  auto connection = std::move(connection_);
  connection->in_transaction = false;
  check_fail_hook("ROLLBACK");
  duckdb_result r;
  const bool rolled_back = duckdb_query(connection->con, "ROLLBACK", &r) == DuckDBSuccess;
  work_.reset();
  if (!rolled_back) detail::throw_result_error(r);
  duckdb_destroy_result(&r);
  connection->open_transaction = false;
}

}  // namespace vx::sql::duckdb
