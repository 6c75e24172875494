// RAII guard of an explicit DuckDB transaction on one connection.
#pragma once

#include <memory>

namespace vx::sql::duckdb {

namespace detail {
struct ConnectionState;
}

// BEGIN TRANSACTION on construction; ROLLBACK when destroyed without commit(), which covers
// unwinding by an exception. Rows an Appender flushes inside the transaction are undone with it.
// An open transaction is work of the database until it ends (what it wrote is held meanwhile).
class Transaction {
 public:
  explicit Transaction(std::shared_ptr<detail::ConnectionState> connection);
  Transaction(Transaction&& other) noexcept = default;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  void rollback();
  bool active() const noexcept { return connection_ != nullptr; }

 private:
  std::shared_ptr<detail::ConnectionState> connection_;
  std::shared_ptr<void> work_;
};

}  // namespace vx::sql::duckdb
