// State shared by the DuckDB wrappers (internal: not for callers of the module).
#pragma once

#include <duckdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/sql/duckdb_types.h"
#include "platform/sql/error.h"

namespace vx::sql::duckdb::detail {

// Takes ownership of a string DuckDB allocated.
inline std::string take(char* text) {
  std::string out = text != nullptr ? text : "";
  duckdb_free(text);
  return out;
}

// A logical type DuckDB handed out, destroyed with its owner.
struct OwnedType {
  duckdb_logical_type t;
  ~OwnedType() { duckdb_destroy_logical_type(&t); }
};

// The statements that run on a database, by thread (a materialized result holds none of the
// engine's memory). A statement that runs out of the engine's memory or spill room while another
// thread's statement ran beside it waits for one of those to end, and runs again.
struct Holders {
  std::mutex lock;
  std::condition_variable let_go;
  std::map<std::thread::id, std::size_t> by_thread;
  std::uint64_t began = 0;  // runs begun on the database, in all
  std::uint64_t released = 0;
  bool rerunning = false;  // one statement runs again at a time, so that the waiters take turns
  // Threads inside a unit of work that runs again short of memory (UnitWatch), and what the
  // unit met so far.
  struct Unit {
    bool beside_others = false;  // another thread's statement ran on the database since it began
    bool committing = false;     // its transaction's commit began: what it did may stand
    std::string memory_error;    // the first of its statements that ran out of memory, if one
  };
  std::map<std::thread::id, Unit> units;
};

// The work under way on a database: statements as they run (a streamed result until it is let
// go), appenders and explicit transactions for as long as they live. A thread may have the
// database to itself (run_alone): work of other threads then waits to begin. Guarded by one lock
// of the process (duckdb_work.cpp).
struct WorkGate {
  std::size_t running = 0;
  std::map<std::thread::id, std::size_t> by_thread;
  std::uint64_t begun = 0;  // work begun, in all, but that of the thread that has it to itself
  std::thread::id alone;    // the thread that has the database to itself, if one
  std::size_t wanting = 0;  // threads waiting to have it to themselves: new work waits for them
  std::chrono::steady_clock::time_point quiet_since;  // when work last went quiet
  // What runs once work has stayed quiet for quiet_after, and `begun` when it last ran.
  std::function<void()> on_quiet;
  std::chrono::milliseconds quiet_after{0};
  std::uint64_t quiet_seen = 0;
};

struct DatabaseState {
  duckdb_database db = nullptr;
  Holders holders;
  WorkGate gate;
  std::uint64_t memory_limit = 0;  // as set when opened, in bytes; 0 when not set
  // A connection of it was set aside unclosed: the engine holds a transaction on it that it
  // could not end, so the database is not to be used further.
  std::atomic<bool> gave_up{false};
  ~DatabaseState();
};

struct ConnectionState {
  std::shared_ptr<DatabaseState> database;
  duckdb_connection con = nullptr;
  std::uint64_t id = 0;  // DuckDB's connection id, checked when a registered source is bound
  bool in_transaction = false;  // inside an explicit Transaction: a failed statement is not run again
  // An explicit transaction the engine may still hold: begun, and not yet ended by a COMMIT or
  // ROLLBACK it took. Closing the connection has the engine roll it back, and when that fails
  // (a database it invalidated) it throws from a destructor and ends the process.
  bool open_transaction = false;

  std::mutex sources_mutex;
  std::unordered_map<std::string, std::uint64_t> sources;  // lower-case name -> registry token

  ~ConnectionState();
};

// Rolls back the explicit transaction `state` may hold (the fail hook is asked with "ROLLBACK");
// true when none is left open: rolled back, or the engine held none. `why` gets the failure.
bool end_transaction(ConnectionState& state, std::string* why = nullptr) noexcept;

// Marks the calling thread as running a statement on `state` while it lives. DuckDB binds a
// statement on the thread that runs it, which is how the replacement scan finds the connection
// whose registered sources apply.
class ActiveConnection {
 public:
  explicit ActiveConnection(ConnectionState* state);
  ~ActiveConnection();
  ActiveConnection(const ActiveConnection&) = delete;
  ActiveConnection& operator=(const ActiveConnection&) = delete;

  static ConnectionState* current() noexcept;

 private:
  ConnectionState* previous_;
};

// Every statement on any database begins and ends through these (the token of hold()): while
// statements run, the engine's allocator keeps freed pages as long as it holds less than the
// memory limits of the open databases together and gives them back at once while it holds more;
// once the engine is idle it gives back what it kept.
void engine_statement_began();
void engine_statement_ended();
// A database opened or closed with a memory limit of `bytes` (0: none set; the engine's own
// default then holds, which counts only while no database sets one).
void engine_limit_opened(std::uint64_t bytes);
void engine_limit_closed(std::uint64_t bytes);
// The bytes a memory limit setting names ("384MiB", "2GB", "1.5 GiB"); 0 when it names none.
std::uint64_t memory_limit_bytes(std::string_view text);

// Work of the calling thread on `database` while the token lives: it waits to begin while another
// thread has the database to itself, or wants to (unless the thread already has work under way).
std::shared_ptr<void> begin_work(const std::shared_ptr<DatabaseState>& database);
// Runs `work` on the calling thread with `database` to itself, once no work runs on it: waits up
// to `patience` for the work under way to end, holding new work of other threads back meanwhile;
// false, with nothing run, when some still runs then. The calling thread holds no work on it.
bool run_alone(const std::shared_ptr<DatabaseState>& database, std::chrono::milliseconds patience,
               const std::function<void()>& work);
// `release` runs on a thread of the process's own once the work on `database` has stayed quiet
// for `after`, once per quiet spell that follows work of other threads than the release's own.
void when_quiet(const std::shared_ptr<DatabaseState>& database, std::chrono::milliseconds after,
                std::function<void()> release);

// One run of a statement of the calling thread on a database: it runs while `token` lives.
struct StatementRun {
  std::shared_ptr<void> token;
  std::uint64_t began = 0;     // the database's runs begun when it began, itself included
  bool beside_others = false;  // another thread's statement ran on the database as it began
};

// A run of a statement of the calling thread on `database` (`again`: the one that runs again,
// see wait_to_run_again).
StatementRun hold(const std::shared_ptr<DatabaseState>& database, bool again = false);
// After a run that failed with `result`: true when it ran out of the engine's memory or spill
// room, outside a transaction, while another thread's statement ran beside it at any time of the
// run (a statement that runs out with the database to itself fails for good); the run's token is
// let go first, and the call returns once one of the statements that still ran has ended (at
// once when none runs any more) and no other statement runs again (the caller's next run is
// then the one that runs again). False when the failure stands: the run had the database to
// itself, it was the last of the runs the thread's patience allows (sql::memory_patience), the
// calling thread's time limit passed, or the wait passed the patience's longest.
bool wait_to_run_again(DatabaseState& database, duckdb_result& result, StatementRun& run, int attempt,
                       bool in_transaction);

// A unit of work of the calling thread on `database` (Connection::run_again_short_of_memory)
// while it lives: notes whether another thread's statement ran on the database meanwhile, from
// one running as it began to any that began since, whether one of its own statements ran out of
// memory, and whether its commit began. A unit inside another counts for both.
class UnitWatch {
 public:
  explicit UnitWatch(DatabaseState& database);
  ~UnitWatch();
  UnitWatch(const UnitWatch&) = delete;
  UnitWatch& operator=(const UnitWatch&) = delete;
  // What the unit met so far.
  Holders::Unit seen() const;

 private:
  DatabaseState& database_;
  std::optional<Holders::Unit> previous_;
};
// A statement of the calling thread inside its unit on `database` ran out of memory (`message`,
// the engine's), even when the unit goes on and its failure shows only later; or the unit's
// transaction begins to commit.
void note_unit_short_of_memory(DatabaseState& database, std::string_view message);
void note_unit_commit(DatabaseState& database);
// After a unit of work of the calling thread that fell short of the engine's memory beside
// others, undone and with none of its statements running: waits until another thread's
// statement on `database` has ended (at once when none runs) and no statement runs again; true
// then. False when the unit may not run again: it was the last of the runs the thread's patience
// allows (`attempt` counts from 0), the thread's time limit passed or its caller went, or the
// wait passed the patience's longest.
bool wait_for_room(DatabaseState& database, int attempt);

Error make_error(std::string_view message, duckdb_error_type type);
// Throws the error held by a failed result and destroys the result.
[[noreturn]] void throw_result_error(duckdb_result& result);

Type type_of(duckdb_type id);
duckdb_type duckdb_type_of(Type type);
// DuckDB's full type name ("DECIMAL(18,3)", "STRUCT(a INTEGER, \"b c\" VARCHAR)", ...).
std::string type_name(duckdb_logical_type type);

// Registers the table function and the replacement scan behind Connection::register_source on a
// freshly opened database.
void install_source_scan(duckdb_database db, duckdb_connection con);
void drop_sources(ConnectionState& state) noexcept;

// Throws sql::Error unless `text` is valid UTF-8 (DuckDB requires it of every VARCHAR).
void check_utf8(std::string_view text);

}  // namespace vx::sql::duckdb::detail
