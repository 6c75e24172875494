// Shared state of the DuckDB wrappers: database and connection handles, the thread's active
// connection, and DuckDB errors as sql::Error.
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/logger.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_detail.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/result_share.h"
#include "platform/sql/statement_deadline.h"
#include "platform/sql/statement_slot.h"

#include <thread>

namespace vx::sql::duckdb::detail {
namespace {
thread_local ConnectionState* active = nullptr;

// Which bound an out-of-memory error of the engine names: the room it may spill to (its
// message points at max_temp_directory_size), else its memory limit.
EngineBound out_of_bound(std::string_view message) {
  return message.find("max_temp_directory_size") != std::string_view::npos ? EngineBound::spill : EngineBound::memory;
}

// Engine connections whose close would have thrown, held unclosed for the life of the process
// (each keeps its database's engine alive). Leaked on purpose, like the handles it holds.
struct SetAside {
  std::mutex lock;
  std::vector<duckdb_connection> connections;
};

SetAside& set_aside_list() {
  static auto* list = new SetAside;
  return *list;
}

// Keeps `state`'s engine connection unclosed and marks its database as given up, so that its
// owner opens the file again. Only connections whose transaction the engine could not end come
// here: a few for each database the engine gave up on.
void set_aside(ConnectionState& state, std::string_view why) noexcept {
  try {
    std::size_t count = 0;
    {
      SetAside& list = set_aside_list();
      std::lock_guard lock(list.lock);
      list.connections.push_back(state.con);
      count = list.connections.size();
    }
    if (state.database) state.database->gave_up = true;
    log::root_logger().warning("[DuckDB] a connection the engine cannot close is set aside unclosed (" +
                               std::to_string(count) + " in all): " + std::string(why.substr(0, why.find('\n'))));
  } catch (...) {
  }
  state.con = nullptr;
}

// The engine ran out of its memory or spill room: its own error of that type, or one it met
// while it filled a chunk of a registered source, which it passes on as invalid input naming
// the type inside.
bool out_of_memory(duckdb_error_type type, std::string_view message) {
  return type == DUCKDB_ERROR_OUT_OF_MEMORY ||
         (type == DUCKDB_ERROR_INVALID_INPUT && message.find("\"exception_type\":\"Out of Memory\"") != std::string_view::npos);
}

// The background scope's give-up check, asked without the holders' lock (it may take locks of
// its own).
bool given_up(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const bool gave_up = background_work_given_up();
  lock.lock();
  return gave_up;
}

}  // namespace

bool end_transaction(ConnectionState& state, std::string* why) noexcept {
  try {
    check_fail_hook("ROLLBACK");
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return !state.open_transaction;
  }
  duckdb_result r;
  const bool rolled_back = duckdb_query(state.con, "ROLLBACK", &r) == DuckDBSuccess;
  // The engine's answer when it holds no transaction (a failed commit may have ended it).
  const bool none = !rolled_back && duckdb_result_error_type(&r) == DUCKDB_ERROR_TRANSACTION;
  if (!rolled_back && !none && why) {
    const char* message = duckdb_result_error(&r);
    *why = message != nullptr ? message : "ROLLBACK failed";
  }
  duckdb_destroy_result(&r);
  if (rolled_back || none) state.open_transaction = false;
  return !state.open_transaction;
}

DatabaseState::~DatabaseState() {
  if (db != nullptr) {
    try {
      duckdb_close(&db);
    } catch (...) {
      // The handle is let go: the engine keeps what it could not close.
    }
  }
  engine_limit_closed(memory_limit);
}

// Nothing of a close may throw from here: a connection whose transaction the engine could not
// roll back, or whose close fails, is set aside unclosed instead.
ConnectionState::~ConnectionState() {
  drop_sources(*this);
  if (con == nullptr) return;
  std::string why;
  if (open_transaction && !end_transaction(*this, &why)) {
    set_aside(*this, why);
    return;
  }
  try {
    check_fail_hook(kCloseHookText);
    duckdb_disconnect(&con);
  } catch (const std::exception& e) {
    set_aside(*this, e.what());
  } catch (...) {
    set_aside(*this, "the engine's close failed");
  }
}

}  // namespace vx::sql::duckdb::detail

namespace vx::sql::duckdb {

std::optional<EngineBound> bound_ran_out(std::exception_ptr failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::OutOfMemory) return detail::out_of_bound(e.what());
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace vx::sql::duckdb

namespace vx::sql::duckdb::detail {

ActiveConnection::ActiveConnection(ConnectionState* state) : previous_(active) { active = state; }
ActiveConnection::~ActiveConnection() { active = previous_; }
ConnectionState* ActiveConnection::current() noexcept { return active; }

Error make_error(std::string_view message, duckdb_error_type type) {
  ErrorKind kind = ErrorKind::Other;
  switch (type) {
    case DUCKDB_ERROR_INTERRUPT:
      kind = ErrorKind::Interrupted;
      break;
    case DUCKDB_ERROR_CONSTRAINT:
      kind = ErrorKind::Constraint;
      break;
    default:
      // DuckDB reports writes to a read-only database as invalid input; only the text tells.
      if (message.find("read-only mode") != std::string_view::npos) kind = ErrorKind::ReadOnly;
      break;
  }
  if (out_of_memory(type, message)) kind = ErrorKind::OutOfMemory;
  return Error(std::string(message), kind, static_cast<int>(type));
}

StatementRun hold(const std::shared_ptr<DatabaseState>& database, bool again) {
  again = again && !short_work();  // a short statement's runs again are not the one at a time
  Holders& h = database->holders;
  const std::thread::id me = std::this_thread::get_id();
  // A run is work of the database: it waits while another thread has the database to itself.
  std::shared_ptr<void> work = begin_work(database);
  StatementRun run;
  {
    std::lock_guard lock(h.lock);
    for (const auto& [thread, count] : h.by_thread)
      if (thread != me && count > 0) run.beside_others = true;
    for (auto& [thread, unit] : h.units)
      if (thread != me) unit.beside_others = true;
    ++h.by_thread[me];
    run.began = ++h.began;
  }
  engine_statement_began();
  run.token = std::shared_ptr<void>(nullptr, [database, me, again, work = std::move(work)](void*) mutable {
    engine_statement_ended();
    Holders& h = database->holders;
    {
      std::lock_guard lock(h.lock);
      if (auto it = h.by_thread.find(me); it != h.by_thread.end() && --it->second == 0) h.by_thread.erase(it);
      ++h.released;
      if (again) h.rerunning = false;
    }
    work.reset();
    h.let_go.notify_all();
  });
  return run;
}

bool wait_to_run_again(DatabaseState& database, duckdb_result& result, StatementRun& run, int attempt,
                       bool in_transaction) {
  // A few runs in all: each waits for one of the statements beside it to end. A short statement
  // tries again soon instead, as long as its time lasts.
  const MemoryPatience patience = memory_patience();
  const bool short_one = short_work();
  const char* message = duckdb_result_error(&result);
  if (!out_of_memory(duckdb_result_error_type(&result), message ? message : "")) return false;
  // Inside a transaction the whole unit runs again, if one: it hears of it, even when the unit
  // catches this failure and meets only the aborted transaction later.
  if (in_transaction) note_unit_short_of_memory(database, message ? message : "");
  if (in_transaction || (!short_one && attempt + 1 >= patience.most_runs)) return false;
  Holders& h = database.holders;
  const std::thread::id me = std::this_thread::get_id();
  const auto others = [&] {
    std::size_t n = 0;
    for (const auto& [thread, count] : h.by_thread)
      if (thread != me) n += count;
    return n;
  };
  std::unique_lock lock(h.lock);
  // No other statement ran beside it, from its beginning to its end: it needs more than the
  // engine has.
  if (!run.beside_others && h.began == run.began) return false;
  const std::uint64_t released_before = h.released;
  lock.unlock();
  run.token.reset();
  // A short statement needs little, and the others' memory comes and goes as they run: it tries
  // again soon, within its time, rather than after a long statement's end or another's run again.
  if (short_one) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !deadline_passed() && !caller_gone();
  }
  lock.lock();
  // Its own end counts one; another is one of those that ran beside it. Those that ended before
  // it failed, or that failed too and wait to run again, leave none running.
  const auto another_ended = [&] { return h.released > released_before + 1 || others() == 0; };
  const auto give_up = std::chrono::steady_clock::now() + patience.longest_wait;
  while (!another_ended() || h.rerunning) {
    if (deadline_passed() || caller_gone() || std::chrono::steady_clock::now() >= give_up) return false;
    h.let_go.wait_for(lock, std::chrono::milliseconds(100));
    if (given_up(lock)) return false;
  }
  h.rerunning = true;
  return true;
}

UnitWatch::UnitWatch(DatabaseState& database) : database_(database) {
  Holders& h = database_.holders;
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard lock(h.lock);
  if (const auto it = h.units.find(me); it != h.units.end()) previous_ = it->second;
  Holders::Unit unit;
  for (const auto& [thread, count] : h.by_thread)
    if (thread != me && count > 0) unit.beside_others = true;
  h.units[me] = unit;
}

UnitWatch::~UnitWatch() {
  Holders& h = database_.holders;
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard lock(h.lock);
  const auto it = h.units.find(me);
  if (it == h.units.end()) return;
  if (!previous_) {
    h.units.erase(it);
    return;
  }
  // What the inner unit met, the outer one met too.
  Holders::Unit& unit = it->second;
  unit.beside_others = unit.beside_others || previous_->beside_others;
  unit.committing = unit.committing || previous_->committing;
  if (!previous_->memory_error.empty()) unit.memory_error = previous_->memory_error;
}

Holders::Unit UnitWatch::seen() const {
  Holders& h = database_.holders;
  std::lock_guard lock(h.lock);
  const auto it = h.units.find(std::this_thread::get_id());
  return it != h.units.end() ? it->second : Holders::Unit{};
}

void note_unit_short_of_memory(DatabaseState& database, std::string_view message) {
  Holders& h = database.holders;
  std::lock_guard lock(h.lock);
  const auto it = h.units.find(std::this_thread::get_id());
  if (it != h.units.end() && it->second.memory_error.empty()) it->second.memory_error = std::string(message);
}

void note_unit_commit(DatabaseState& database) {
  Holders& h = database.holders;
  std::lock_guard lock(h.lock);
  if (const auto it = h.units.find(std::this_thread::get_id()); it != h.units.end()) it->second.committing = true;
}

bool wait_for_room(DatabaseState& database, int attempt) {
  const MemoryPatience patience = memory_patience();
  if (attempt + 1 >= patience.most_runs || deadline_passed() || caller_gone() || background_work_given_up()) return false;
  Holders& h = database.holders;
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock lock(h.lock);
  const auto others = [&] {
    std::size_t n = 0;
    for (const auto& [thread, count] : h.by_thread)
      if (thread != me) n += count;
    return n;
  };
  // The unit's own statements have all ended: the next end is another's.
  const std::uint64_t released_before = h.released;
  const auto another_ended = [&] { return h.released > released_before || others() == 0; };
  const auto give_up = std::chrono::steady_clock::now() + patience.longest_wait;
  while (!another_ended() || h.rerunning) {
    if (deadline_passed() || caller_gone() || std::chrono::steady_clock::now() >= give_up) return false;
    h.let_go.wait_for(lock, std::chrono::milliseconds(100));
    if (given_up(lock)) return false;
  }
  return true;
}

void throw_result_error(duckdb_result& result) {
  const char* message = duckdb_result_error(&result);
  Error error = make_error(message != nullptr ? message : "DuckDB statement failed", duckdb_result_error_type(&result));
  duckdb_destroy_result(&result);
  // An interrupt from the thread's time limit reads as that limit's message.
  if (error.is_interrupted() && deadline_passed()) throw Error(deadline_message(), ErrorKind::TimedOut);
  if (error.is_interrupted() && caller_gone()) note_caller_stopped();
  // The engine's memory or spill room ran out: the thread's scope says which bound, in its words.
  if (error.kind() == ErrorKind::OutOfMemory) refuse_at_engine_bound(out_of_bound(error.what()));
  throw error;
}

}  // namespace vx::sql::duckdb::detail

namespace vx::sql::duckdb {

std::size_t connections_set_aside() noexcept {
  detail::SetAside& list = detail::set_aside_list();
  std::lock_guard lock(list.lock);
  return list.connections.size();
}

}  // namespace vx::sql::duckdb
