// RAII guard of an SQLite write transaction.
#include "platform/sql/sqlite_transaction.h"

#include <sqlite3.h>

#include <utility>

#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/sqlite_error.h"

namespace vx::sql::sqlite {
namespace {

void run(sqlite3* db, const char* sql) {
  check_fail_hook(sql);
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) detail::throw_error(db, rc);
}

}  // namespace

Transaction::Transaction(sqlite3* db) : db_(db) { run(db_, "BEGIN IMMEDIATE"); }

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  // A failed COMMIT may already have ended the transaction; then there is nothing to undo.
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  if (db_ == nullptr) throw Error("transaction already ended");
  run(db_, "COMMIT");
  db_ = nullptr;
}

void Transaction::rollback() {
  if (db_ == nullptr) throw Error("transaction already ended");
  sqlite3* db = std::exchange(db_, nullptr);
  if (sqlite3_get_autocommit(db) == 0) {
    int rc = sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) detail::throw_error(db, rc);
  }
}

}  // namespace vx::sql::sqlite
