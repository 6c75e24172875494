// An open DuckDB database (file or in-memory), shared by the threads of the process.
#pragma once

#include <duckdb.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::sql::duckdb {

namespace detail {
struct DatabaseState;
}

class Connection;

struct Options {
  bool read_only = false;          // access_mode=READ_ONLY: every write fails
  std::optional<unsigned> threads;  // worker threads; DuckDB's default is one per core
  // Further start-up options by DuckDB's names ("memory_limit", "enable_external_access", ...).
  std::vector<std::pair<std::string, std::string>> settings;
};

// Thread-safe: one Database serves many threads, each with its own Connection. Every instance
// is opened with autoinstall_known_extensions=false and autoload_known_extensions=false, so no
// extension is ever fetched or loaded behind the program's back; settings cannot override that.
// Connections keep the database open until the last of them is gone.
class Database {
 public:
  // "" or ":memory:" opens a private in-memory database. Throws sql::Error on failure (e.g. the
  // file is locked by another process, or is missing in read-only mode).
  explicit Database(const std::filesystem::path& path, const Options& options = {});
  static Database in_memory(const Options& options = {}) { return Database("", options); }

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;
  ~Database();

  Connection connect();
  bool read_only() const noexcept { return read_only_; }

  // The work on the database is its statements as they run (a streamed result until it is let
  // go), and its appenders and explicit transactions for as long as they live.
  //
  // Runs `work` on the calling thread with the database to itself, once no work runs on it: the
  // calling thread's statements run, those of other threads wait to begin until `work` returns.
  // It waits up to `patience` for the work under way to end, holding new work of other threads
  // back meanwhile; false, with nothing run, when some still runs then. For what must never meet
  // a running statement, such as a memory limit lowered for a moment. The calling thread holds
  // no work on the database.
  bool run_alone(std::chrono::milliseconds patience, const std::function<void()>& work);
  // `release` runs on a thread of the process's own once the database's work has stayed quiet
  // for `after`: once per quiet spell, after work of other threads than the release's own (what
  // it runs begins no new spell). Set again, it replaces the one before.
  void when_quiet(std::chrono::milliseconds after, std::function<void()> release);
  duckdb_database handle() const noexcept;
  // False once a connection of it was set aside unclosed (connections_set_aside()): the engine
  // holds a transaction on it that it could not end.
  bool usable() const noexcept;

 private:
  friend class Connection;
  std::shared_ptr<detail::DatabaseState> state_;
  bool read_only_ = false;
};

}  // namespace vx::sql::duckdb
