// A connection to a DuckDB database.
#include "platform/sql/duckdb_connection.h"

#include <utility>

#include "platform/sql/duckdb_database.h"
#include "platform/sql/duckdb_detail.h"
#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/statement_deadline.h"

namespace vx::sql::duckdb {

// Opens a connection and runs statements on it, sharing one state object with the results,
// prepared statements and transactions it hands out. Direct queries run in a loop that may repeat
// a statement the engine had to give up; queries with parameters go through prepare(). Both pass
// the fail hook first and mark the connection active. run_again_short_of_memory() repeats at a
// higher level, a whole unit of work instead of one statement.
Connection::Connection(Database& database) : state_(std::make_shared<detail::ConnectionState>()) {
  if (!database.state_) throw Error("the database has been moved from");
  state_->database = database.state_;
  if (duckdb_connect(database.state_->db, &state_->con) != DuckDBSuccess) {
    state_->con = nullptr;
    throw Error("could not connect to the DuckDB database");
  }
  duckdb_client_context context = nullptr;
  duckdb_connection_get_client_context(state_->con, &context);
  // The id is copied into the state, so the context is needed only for this moment.
  state_->id = duckdb_client_context_get_connection_id(context);
  duckdb_destroy_client_context(&context);
}

Connection::~Connection() = default;

Result Connection::query(std::string_view sql) {
  check_fail_hook(sql);
  detail::ActiveConnection active(state_.get());
  duckdb_connection con = state_->con;
  // The watch captures the bare handle; it is declared after `active`, so it ends before the
  // connection stops being marked active.
  DeadlineWatch watch([con] { duckdb_interrupt(con); });
  // The engine wants a terminated string, which a string_view does not promise; one copy serves
  // all attempts.
  std::string text(sql);
  for (int attempt = 0;; ++attempt) {
    // Made anew in each round, so the hold of a failed attempt ends before the next is taken; the
    // flag tells a repeat from the first try.
    detail::StatementRun run = detail::hold(state_->database, attempt > 0);
    duckdb_result result;
    if (duckdb_query(state_->con, text.c_str(), &result) == DuckDBSuccess) {
      return Result(result, state_);
    }
    if (!detail::wait_to_run_again(*state_->database, result, run, attempt, state_->in_transaction))
      detail::throw_result_error(result);
    // Each round declares a new result, so the failed one is freed before going on.
    duckdb_destroy_result(&result);
  }
}

Result Connection::query(std::string_view sql, std::span<const Value> params) {
  PreparedStatement statement = prepare(sql);
  statement.bind_all(params);
  return statement.execute();
}

PreparedStatement Connection::prepare(std::string_view sql) {
  check_fail_hook(sql);
  detail::ActiveConnection active(state_.get());
  std::string text(sql);
  duckdb_prepared_statement statement = nullptr;
  // Binding reads the catalog and may load the blocks of a table's statistics.
  const std::shared_ptr<void> work = detail::begin_work(state_->database);
  if (duckdb_prepare(state_->con, text.c_str(), &statement) != DuckDBSuccess) {
    // The message belongs to the failed statement, so the Error is built before the statement is
    // destroyed.
    const char* message = duckdb_prepare_error(statement);
    Error error(message != nullptr ? message : "could not prepare the statement");
    duckdb_destroy_prepare(&statement);
    throw error;
  }
  return PreparedStatement(statement, state_, std::move(text));
}

Transaction Connection::transaction() { return Transaction(state_); }

void Connection::run_again_short_of_memory(const std::function<void()>& attempt) {
  detail::DatabaseState& database = *state_->database;
  for (int run = 0;; ++run) {
    // A new watch for each run, so that what an earlier run met does not count against this one.
    detail::UnitWatch watch(database);
    try {
      attempt();
      return;
    } catch (const Error& e) {
      const detail::Holders::Unit seen = watch.seen();
      // Say a unit catches an out-of-memory failure and its next statement reports only an aborted
      // transaction: the kind differs, but memory_error is filled, so the unit still qualifies.
      // The wait below comes last in its condition, so a unit that may not repeat never waits.
      if (e.kind() != ErrorKind::OutOfMemory && seen.memory_error.empty()) throw;
      // A commit that failed may have taken effect (the engine checkpoints as it commits): the
      // unit never runs again once its commit began.
      if (!seen.committing && seen.beside_others && detail::wait_for_room(database, run)) continue;
      // The failure the unit met for memory, also when a later one of its statements told only
      // of the aborted transaction.
      if (e.kind() == ErrorKind::OutOfMemory) throw;
      throw Error(seen.memory_error, ErrorKind::OutOfMemory, static_cast<int>(DUCKDB_ERROR_OUT_OF_MEMORY));
    }
  }
}

void Connection::interrupt() { duckdb_interrupt(state_->con); }

void Connection::track_progress(bool on) {
  // DuckDB keeps its estimate only while its progress bar is on; printing stays off.
  const char* sql = on ? "SET enable_progress_bar = true; SET enable_progress_bar_print = false"
                       : "SET enable_progress_bar = false";
  // Changing the setting is itself a statement, so it counts as work of the database until this
  // returns.
  const std::shared_ptr<void> work = detail::begin_work(state_->database);
  duckdb_result r;
  if (duckdb_query(state_->con, sql, &r) != DuckDBSuccess) detail::throw_result_error(r);
  duckdb_destroy_result(&r);
}

std::optional<Progress> Connection::progress() const {
  duckdb_query_progress_type p = duckdb_query_progress(state_->con);
  // A negative percentage means that there is no estimate, which is different from 0 percent done.
  if (p.percentage < 0) return std::nullopt;
  return Progress{p.percentage, p.rows_processed, p.total_rows_to_process};
}

// A moved-from connection has no state and gives null.
duckdb_connection Connection::handle() const noexcept { return state_ ? state_->con : nullptr; }

}  // namespace vx::sql::duckdb
