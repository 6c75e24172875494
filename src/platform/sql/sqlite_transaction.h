// RAII guard of an SQLite write transaction.
#pragma once

struct sqlite3;

namespace vx::sql::sqlite {

// Begun with BEGIN IMMEDIATE, so that the write lock is taken at once (or the busy timeout applies
// here) rather than failing half-way through. Rolled back when destroyed without commit(), which
// covers unwinding by an exception. Must not outlive its Database.
class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  void rollback();
  bool active() const noexcept { return db_ != nullptr; }

 private:
  sqlite3* db_;
};

}  // namespace vx::sql::sqlite
