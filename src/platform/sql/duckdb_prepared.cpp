// A prepared DuckDB statement with bound parameters.
#include "platform/sql/duckdb_prepared.h"

#include <utility>

#include "platform/sql/duckdb_detail.h"
#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/statement_deadline.h"

namespace vx::sql::duckdb {

// Owns a DuckDB prepared statement handle together with a share of its connection's state and its
// SQL text. Binding by name and binding a whole list both end in the bind that takes a position,
// which checks the range and picks the library call by the value's type. Both ways of executing
// check the fail hook, mark the connection active and let a deadline interrupt it, then hand the
// raw result to a Result, which owns it from there. The plain execute may run the statement
// several times, while the streaming one starts it once.
PreparedStatement::PreparedStatement(duckdb_prepared_statement statement,
                                     std::shared_ptr<detail::ConnectionState> owner, std::string sql)
    : statement_(statement), owner_(std::move(owner)), sql_(std::move(sql)) {}

// The null left in the other statement keeps its destructor from destroying the handle twice. Its
// owner_ is null too, so a moved-from statement may only be destroyed or assigned to, not
// executed.
PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), owner_(std::move(other.owner_)),
      sql_(std::move(other.sql_)) {}

PreparedStatement& PreparedStatement::operator=(PreparedStatement&& other) noexcept {
  if (this != &other) {
    // The old handle goes first, while owner_ still holds the connection state it was prepared on.
    if (statement_ != nullptr) duckdb_destroy_prepare(&statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    owner_ = std::move(other.owner_);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

PreparedStatement::~PreparedStatement() {
  if (statement_ != nullptr) duckdb_destroy_prepare(&statement_);
}

std::size_t PreparedStatement::parameter_count() const { return duckdb_nparams(statement_); }

PreparedStatement& PreparedStatement::bind(std::size_t index, const Value& value) {
  std::size_t count = parameter_count();
  // Positions start at 1: with two parameters, 1 and 2 pass, 0 and 3 throw.
  if (index == 0 || index > count) {
    throw Error("parameter index " + std::to_string(index) + " out of range (the statement has " +
                std::to_string(count) + ")");
  }
  struct Binder {
    duckdb_prepared_statement s;
    idx_t i;
    duckdb_state operator()(Null) { return duckdb_bind_null(s, i); }
    duckdb_state operator()(bool v) { return duckdb_bind_boolean(s, i, v); }
    duckdb_state operator()(std::int64_t v) { return duckdb_bind_int64(s, i, v); }
    duckdb_state operator()(double v) { return duckdb_bind_double(s, i, v); }
    duckdb_state operator()(const std::string& v) {
      detail::check_utf8(v);
      // The length is passed along, so a zero byte inside the text does not cut it short.
      return duckdb_bind_varchar_length(s, i, v.data(), v.size());
    }
    duckdb_state operator()(const Blob& v) {
      // data() of an empty container may be null, so an empty blob passes the address of this byte
      // with length 0.
      static const char empty = 0;
      return duckdb_bind_blob(s, i, v.bytes.empty() ? &empty : v.bytes.data(), v.bytes.size());
    }
    duckdb_state operator()(Date v) { return duckdb_bind_date(s, i, duckdb_date{v.days}); }
    duckdb_state operator()(Timestamp v) { return duckdb_bind_timestamp(s, i, duckdb_timestamp{v.micros}); }
    duckdb_state operator()(Interval v) {
      return duckdb_bind_interval(s, i, duckdb_interval{v.months, v.days, v.micros});
    }
  };
  if (std::visit(Binder{statement_, index}, value) != DuckDBSuccess) {
    throw Error("could not bind parameter " + std::to_string(index));
  }
  return *this;
}

PreparedStatement& PreparedStatement::bind(std::string_view name, const Value& value) {
  // Only one "$" is dropped: "$id" and "id" both look up "id". The copy in key gives the C call
  // the terminating zero that a string_view need not have.
  if (!name.empty() && name[0] == '$') name.remove_prefix(1);
  std::string key(name);
  idx_t index = 0;
  if (duckdb_bind_parameter_index(statement_, &index, key.c_str()) != DuckDBSuccess || index == 0) {
    throw Error("no parameter named $" + key);
  }
  return bind(static_cast<std::size_t>(index), value);
}

PreparedStatement& PreparedStatement::bind_all(std::span<const Value> values) {
  // Checked before the first bind, so a wrong count changes no binding. A value refused later does
  // leave those before it bound: if the second of three fails, the first is new and the third as
  // it was.
  if (values.size() != parameter_count()) {
    throw Error("the statement has " + std::to_string(parameter_count()) + " parameters, " +
                std::to_string(values.size()) + " values given");
  }
  for (std::size_t i = 0; i < values.size(); ++i) bind(i + 1, values[i]);
  return *this;
}

void PreparedStatement::clear_bindings() { duckdb_clear_bindings(statement_); }

Result PreparedStatement::execute() {
  check_fail_hook(sql_);
  // Executing may bind the statement again (after catalog changes), which can reach the
  // replacement scan of registered sources.
  detail::ActiveConnection active(owner_.get());
  duckdb_connection con = owner_->con;
  // Stands outside the loop, so one watch covers all attempts and the waits between them.
  DeadlineWatch watch([con] { duckdb_interrupt(con); });
  for (int attempt = 0;; ++attempt) {
    detail::StatementRun run = detail::hold(owner_->database, attempt > 0);
    duckdb_result result;
    if (duckdb_execute_prepared(statement_, &result) == DuckDBSuccess) {
      // The Result now owns the raw result, so this path must not destroy it.
      return Result(result, owner_);
    }
    if (!detail::wait_to_run_again(*owner_->database, result, run, attempt, owner_->in_transaction))
      detail::throw_result_error(result);
    // A failed result still owns its error message. It is freed before the next pass, which fills
    // a fresh one.
    duckdb_destroy_result(&result);
  }
}

Result PreparedStatement::execute_streaming() {
  check_fail_hook(sql_);
  detail::ActiveConnection active(owner_.get());
  duckdb_connection con = owner_->con;
  DeadlineWatch watch([con] { duckdb_interrupt(con); });
  // Taken before the statement starts. If starting throws, unwinding drops it; otherwise it moves
  // into the Result, since the computing goes on while chunks are read.
  std::shared_ptr<void> work = detail::begin_work(owner_->database);
  duckdb_pending_result pending = nullptr;
  if (duckdb_pending_prepared_streaming(statement_, &pending) != DuckDBSuccess) {
    const char* message = duckdb_pending_error(pending);
    // The message belongs to the pending result, so the Error is built before that is destroyed.
    Error error(message != nullptr ? message : "could not start the statement");
    duckdb_destroy_pending(&pending);
    throw error;
  }
  duckdb_result result;
  const bool started = duckdb_execute_pending(pending, &result) == DuckDBSuccess;
  // Needed whether or not the start succeeded; the result is separate from it and stays usable.
  duckdb_destroy_pending(&pending);
  if (!started) detail::throw_result_error(result);
  Result streamed(result, owner_);
  streamed.work_ = std::move(work);
  return streamed;
}

}  // namespace vx::sql::duckdb
