// Store file, per-thread connections, tracking list and the write-pending signal.
#include "data/store/store_connection.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "app/foundation/memory_budget.h"
#include "data/store/internal/connections.h"
#include "data/store/internal/schema_cache.h"
#include "data/store/store_settings.h"
#include "platform/log/logger.h"
#include "platform/os/free_memory.h"
#include "platform/sql/error.h"
#include "platform/sql/statement_slot.h"

#include <sys/statvfs.h>
#include <unistd.h>


namespace vx::store {

struct StoreConnection::Engine {
  explicit Engine(sql::duckdb::Database& database) : conn(database) {}
  sql::duckdb::Connection conn;
  // Read statements by their text, for one store generation, with the runs each has had.
  struct Kept {
    sql::duckdb::PreparedStatement statement;
    std::size_t runs = 0;
  };
  std::map<std::string, Kept, std::less<>> statements;
  std::uint64_t statements_generation = 0;
};

namespace {

// Engine connections kept idle for the next read connection, at most this many; prepared
// statements kept per engine connection, at most this many.
constexpr std::size_t kMaxIdleEngines = 64;
constexpr std::size_t kMaxStatements = 64;
// Each run of a prepared statement leaves its result collector in the statement's plan until the
// statement goes (measured: a server drawing charts from kept statements grew some 30 MB a
// minute): a kept statement is prepared afresh after this many runs.
constexpr std::size_t kMaxRunsPerStatement = 256;

using Idle = std::pair<std::shared_ptr<sql::duckdb::Database>, std::unique_ptr<StoreConnection::Engine>>;

// Module state; leaked on purpose so that thread exits during process shutdown still find it.
struct State {
  std::mutex open_connections_lock;  // _OPEN_CONNECTIONS_LOCK
  std::vector<ConnectionPtr> open_connections;
  std::mutex database_lock;
  std::string database_path;
  std::shared_ptr<sql::duckdb::Database> database;
  std::mutex pending_lock;
  std::condition_variable pending_cv;
  // Raised by each writer in write mode (a rebuild's swap inside a queued maintenance, say):
  // clear only when every one of them has cleared.
  int pending = 0;
  std::mutex idle_lock;
  std::vector<Idle> idle;
  // How long the store stays quiet before its memory goes back (release_memory_when_quiet).
  std::optional<std::chrono::milliseconds> quiet_release;
};

void drop_idle_except(const std::shared_ptr<sql::duckdb::Database>& keep);

// The idle engine connections close at exit, and with them the statements they keep: a kept
// statement's plan lives in the engine's own allocator, which a leak checker does not read, so
// only the state itself and the database it holds are left to the end of the process.
State& state() {
  static auto* s = [] {
    auto* created = new State;
    std::atexit([] { drop_idle_except(nullptr); });
    return created;
  }();
  return *s;
}

// Set once the thread's slots are gone: the main thread's are destroyed before the process's
// static objects, whose destructors may still ask to close the thread's connection.
thread_local bool t_slots_gone = false;

// _THREAD_LOCAL: the thread's cached read connection and the path it was opened on. A thread
// that ends closes its connection, so no connection outlives its thread.
struct ThreadSlots {
  ConnectionPtr duckdb_conn;
  std::optional<std::string> duckdb_path;
  ~ThreadSlots() {
    if (duckdb_conn) _safe_close_connection(duckdb_conn);
    t_slots_gone = true;
  }
};

ThreadSlots& slots() {
  thread_local ThreadSlots s;
  return s;
}

std::unique_ptr<StoreConnection::Engine> take_idle(const std::shared_ptr<sql::duckdb::Database>& database) {
  State& s = state();
  std::lock_guard lock(s.idle_lock);
  for (auto it = s.idle.rbegin(); it != s.idle.rend(); ++it) {
    if (it->first != database) continue;
    std::unique_ptr<StoreConnection::Engine> engine = std::move(it->second);
    s.idle.erase(std::next(it).base());
    return engine;
  }
  return nullptr;
}

// Drops the idle engine connections of every instance but `keep` (none: all of them); they are
// closed after the lock is let go.
void drop_idle_except(const std::shared_ptr<sql::duckdb::Database>& keep) {
  State& s = state();
  std::vector<Idle> dropped;
  {
    std::lock_guard lock(s.idle_lock);
    for (auto& entry : s.idle)
      if (!keep || entry.first != keep) dropped.push_back(std::move(entry));
    std::erase_if(s.idle, [](const Idle& entry) { return !entry.second; });
  }
}

// Only statements that read are kept: they are the ones asked again and again.
bool keeps_statement(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '(')) ++i;
  auto starts = [&](std::string_view word) {
    if (sql.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if ((sql[i + k] | 0x20) != word[k]) return false;
    return true;
  };
  return starts("select") || starts("with");
}

// When `message` says the engine gave up on `database` (a fatal error before), forgets it as
// the process's instance, if it still is, so that the next connection opens the store again.
// Answers whether the message says so.
void forget_database(const std::shared_ptr<sql::duckdb::Database>& database, std::string_view why) {
  if (!database) return;
  State& s = state();
  {
    std::lock_guard lock(s.database_lock);
    if (s.database != database) return;
    s.database.reset();
    s.database_path.clear();
  }
  drop_idle_except(nullptr);
  log::root_logger().warning("[DuckDB] the store is opened again after a fatal error: " +
                             std::string(why.substr(0, why.find('\n'))));
}

bool forget_if_invalidated(const std::shared_ptr<sql::duckdb::Database>& database, std::string_view message) {
  if (message.find("database has been invalidated") == std::string_view::npos) return false;
  forget_database(database, message);
  return true;
}

// An instance one of whose connections was set aside unclosed holds a transaction the engine
// could not end: it is forgotten like an invalidated one. Answers whether it was given up.
constexpr std::string_view kGivenUp = "a connection the engine could not roll back was set aside";
bool forget_if_given_up(const std::shared_ptr<sql::duckdb::Database>& database) {
  if (!database || database->usable()) return false;
  forget_database(database, kGivenUp);
  return true;
}

}  // namespace

StoreConnection::StoreConnection(std::shared_ptr<sql::duckdb::Database> database, bool read_only)
    : database_(std::move(database)), read_only_(read_only), owner_(std::this_thread::get_id()) {
  engine_ = std::make_unique<Engine>(*database_);
}

StoreConnection::StoreConnection(std::shared_ptr<sql::duckdb::Database> database, bool read_only,
                                 std::unique_ptr<Engine> engine)
    : database_(std::move(database)), engine_(std::move(engine)), read_only_(read_only),
      owner_(std::this_thread::get_id()) {}

StoreConnection::~StoreConnection() = default;

std::shared_ptr<StoreConnection> StoreConnection::open(std::shared_ptr<sql::duckdb::Database> database,
                                                       bool read_only) {
  if (read_only) {
    if (auto engine = take_idle(database)) {
      std::shared_ptr<StoreConnection> conn(new StoreConnection(std::move(database), true, std::move(engine)));
      conn->configured_ = true;
      return conn;
    }
  }
  return std::make_shared<StoreConnection>(std::move(database), read_only);
}

sql::duckdb::Connection& StoreConnection::raw() {
  if (!engine_) throw sql::Error("Connection Error: Connection already closed!");
  // A request that gave its heavy slot back while it waited for another's read takes one again.
  sql::reclaim_slot();
  return engine_->conn;
}

sql::duckdb::Result StoreConnection::query(std::string_view sql) {
  try {
    return raw().query(sql);
  } catch (const std::exception& e) {
    note_failure(e);
    throw;
  }
}

sql::duckdb::Result StoreConnection::query(std::string_view sql, std::span<const sql::Value> params) {
  try {
    return query_kept(sql, params);
  } catch (const std::exception& e) {
    note_failure(e);
    throw;
  }
}

void StoreConnection::note_failure(const std::exception& e) const noexcept {
  try {
    (void)forget_if_invalidated(database_, e.what());
  } catch (...) {
    // The failure itself reaches the caller all the same.
  }
}

sql::duckdb::Result StoreConnection::query_kept(std::string_view sql, std::span<const sql::Value> params) {
  sql::duckdb::Connection& conn = raw();
  if (!keeps_statement(sql)) return conn.query(sql, params);
  Engine& engine = *engine_;
  const std::uint64_t generation = store_generation();
  if (engine.statements_generation != generation) {
    engine.statements.clear();
    engine.statements_generation = generation;
  }
  auto it = engine.statements.find(sql);
  if (it != engine.statements.end() && it->second.runs >= kMaxRunsPerStatement) {
    engine.statements.erase(it);
    it = engine.statements.end();
  }
  const bool kept = it != engine.statements.end();
  if (!kept) {
    sql::duckdb::PreparedStatement statement = conn.prepare(sql);
    if (engine.statements.size() >= kMaxStatements) engine.statements.clear();
    it = engine.statements.emplace(std::string(sql), Engine::Kept{std::move(statement)}).first;
  }
  try {
    ++it->second.runs;
    it->second.statement.bind_all(params);
    return it->second.statement.execute();
  } catch (const sql::Error& error) {
    // A kept statement that fails is prepared afresh once: the failure is then the statement's own.
    engine.statements.erase(it);
    if (!kept || error.is_interrupted() || error.is_timed_out()) throw;
  }
  return conn.query(sql, params);
}

void StoreConnection::close() noexcept {
  std::unique_ptr<Engine> engine = std::move(engine_);
  std::shared_ptr<sql::duckdb::Database> database = std::move(database_);
  if (!engine) return;
  if (!read_only_) {
    // A writer may have changed any table's columns.
    advance_store_generation();
    return;
  }
  try {
    State& s = state();
    std::lock_guard lock(s.idle_lock);
    if (s.idle.size() < kMaxIdleEngines) s.idle.emplace_back(std::move(database), std::move(engine));
  } catch (...) {
  }
}

void StoreConnection::discard() noexcept {
  engine_.reset();
  database_.reset();
  if (!read_only_) advance_store_generation();
}

std::string get_duckdb_path() {
  // Every store read asks for the path: the folder is made once per base folder and thread,
  // and again by store_database() whenever it opens the file.
  thread_local std::string t_base, t_path;
  std::string base = store_base_dir();
  if (!t_path.empty() && base == t_base) return t_path;
  std::filesystem::path dir = std::filesystem::path(base) / "DataSet";
  std::filesystem::create_directories(dir);
  t_path = (dir / "datastudio.duckdb").string();
  t_base = std::move(base);
  return t_path;
}

std::uint64_t store_memory_limit_mib() { return foundation::store_memory_limit_mib(); }

namespace {

// The instance's own bounds: its memory limit, and the folder it spills to beyond it.
sql::duckdb::Options store_options(const std::string& path) {
  const std::filesystem::path temp = std::filesystem::path(path).parent_path() / "temp";
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  sql::duckdb::Options options;
  options.settings.emplace_back("memory_limit", std::to_string(store_memory_limit_mib()) + "MiB");
  options.settings.emplace_back("temp_directory", temp.string());
  options.settings.emplace_back("max_temp_directory_size", std::to_string(foundation::store_spill_limit_mib()) + "MiB");
  return options;
}

}  // namespace

namespace {

void hand_back(const std::shared_ptr<sql::duckdb::Database>& database) noexcept;

// The instance's cached blocks and the allocator's free pages go back once it has been quiet.
void watch_quiet(const std::shared_ptr<sql::duckdb::Database>& database, std::chrono::milliseconds after) {
  database->when_quiet(after, [weak = std::weak_ptr<sql::duckdb::Database>(database)] { hand_back(weak.lock()); });
}

}  // namespace

std::shared_ptr<sql::duckdb::Database> store_database() {
  const std::string path = get_duckdb_path();
  State& s = state();
  std::lock_guard lock(s.database_lock);
  if (s.database && !s.database->usable()) {
    log::root_logger().warning("[DuckDB] the store is opened again after a fatal error: " + std::string(kGivenUp));
    s.database_path.clear();
  }
  if (!s.database || s.database_path != path) {
    if (s.database) drop_idle_except(nullptr);
    s.database.reset();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    s.database = std::make_shared<sql::duckdb::Database>(path, store_options(path));
    s.database_path = path;
    if (s.quiet_release) watch_quiet(s.database, *s.quiet_release);
  }
  return s.database;
}

namespace {

bool is_current_database(const std::shared_ptr<sql::duckdb::Database>& database) {
  State& s = state();
  std::lock_guard lock(s.database_lock);
  return database && s.database == database && database->usable();
}

}  // namespace

void release_store_database() {
  State& s = state();
  std::shared_ptr<sql::duckdb::Database> old;
  {
    std::lock_guard lock(s.database_lock);
    old = std::move(s.database);
    s.database_path.clear();
  }
  drop_idle_except(nullptr);
}

bool reopen_if_invalidated(StoreConnection& conn) {
  const std::shared_ptr<sql::duckdb::Database> database = conn.database();
  if (forget_if_given_up(database)) return true;
  try {
    (void)conn.raw().query("SELECT 1").next_chunk();
    return false;
  } catch (const std::exception& e) {
    return forget_if_invalidated(database, e.what());
  }
}

bool store_disk_nearly_full() {
  constexpr unsigned long long kNearlyFull = 4ull << 20;
  const std::filesystem::path folder = std::filesystem::path(get_duckdb_path()).parent_path();
  struct statvfs room {};
  if (::statvfs(folder.c_str(), &room) != 0) return false;
  return static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < kNearlyFull;
}

void _configure_connection(StoreConnection& conn) {
  if (conn.configured()) return;
  try {
    conn.execute("SET preserve_insertion_order=false");
  } catch (...) {
  }
  try {
    conn.execute("SET threads=" + std::to_string(store_threads()));
  } catch (...) {
  }
  conn.mark_configured();
}

void _track_connection(const ConnectionPtr& conn) {
  State& s = state();
  std::lock_guard lock(s.open_connections_lock);
  s.open_connections.push_back(conn);
}

void _untrack_connection(const ConnectionPtr& conn) {
  State& s = state();
  std::lock_guard lock(s.open_connections_lock);
  std::erase_if(s.open_connections, [&](const ConnectionPtr& c) { return c.get() == conn.get(); });
}

void _safe_close_connection(const ConnectionPtr& conn) {
  if (!conn) return;
  conn->close();
  _untrack_connection(conn);
}

std::size_t open_connection_count() {
  State& s = state();
  std::lock_guard lock(s.open_connections_lock);
  return s.open_connections.size();
}

ConnectionPtr thread_cached_connection() { return t_slots_gone ? nullptr : slots().duckdb_conn; }

void close_thread_connection() {
  if (t_slots_gone) return;  // closed with the thread's slots
  ThreadSlots& t = slots();
  ConnectionPtr conn = std::move(t.duckdb_conn);
  _safe_close_connection(conn);
  t.duckdb_conn.reset();
  t.duckdb_path.reset();
}

ConnectionPtr get_connection(bool read_only) {
  const std::string path = get_duckdb_path();
  ThreadSlots& t = slots();
  if (!read_only && t.duckdb_conn) close_thread_connection();
  if (read_only) {
    wait_write_pending_clear(write_mode_wait());
    if (t.duckdb_conn && t.duckdb_path && *t.duckdb_path == path) {
      // The kept connection serves while it is open on the process's instance. Asking it a
      // probe statement first would cost a query round of the engine on every read; an instance
      // the engine has given up on is forgotten by the read or write that meets its failure
      // (note_failure, reopen_if_invalidated), and the connections kept on it are replaced here.
      if (!t.duckdb_conn->closed()) {
        if (is_current_database(t.duckdb_conn->database())) return t.duckdb_conn;
        t.duckdb_conn->discard();  // its engine connection is not handed on to the next reader
      }
      _safe_close_connection(t.duckdb_conn);
      t.duckdb_conn.reset();
    }
  }
  auto conn = StoreConnection::open(store_database(), read_only);
  _configure_connection(*conn);
  _track_connection(conn);
  if (read_only) {
    // A connection cached for another path is replaced, not leaked.
    if (t.duckdb_conn) _safe_close_connection(t.duckdb_conn);
    t.duckdb_conn = conn;
    t.duckdb_path = path;
  }
  return conn;
}

void raise_write_pending() {
  State& s = state();
  std::lock_guard lock(s.pending_lock);
  ++s.pending;
}

void clear_write_pending() {
  State& s = state();
  {
    std::lock_guard lock(s.pending_lock);
    if (s.pending > 0) --s.pending;
    if (s.pending > 0) return;
  }
  s.pending_cv.notify_all();
}

bool write_pending() {
  State& s = state();
  std::lock_guard lock(s.pending_lock);
  return s.pending > 0;
}

bool wait_write_pending_clear(std::chrono::milliseconds limit) {
  State& s = state();
  std::unique_lock lock(s.pending_lock);
  return s.pending_cv.wait_for(lock, limit, [&] { return s.pending == 0; });
}

TableOrder::TableOrder(StoreConnection& conn) : conn_(conn) { conn_.execute("SET preserve_insertion_order=true"); }

TableOrder::~TableOrder() {
  try {
    conn_.execute("SET preserve_insertion_order=false");
  } catch (...) {
  }
}

namespace {

struct BufferPoolUse {
  std::int64_t total = 0;
  std::int64_t tables = 0;
};

// What the store's buffer pool holds now, all of it and the table blocks (its own tag).
BufferPoolUse buffer_pool_use(sql::duckdb::Connection& conn) {
  auto buffers = conn.query(
                         "SELECT CAST(COALESCE(SUM(memory_usage_bytes), 0) AS BIGINT),\n"
                         "  CAST(COALESCE(SUM(memory_usage_bytes) FILTER (WHERE tag = 'BASE_TABLE'), 0) AS BIGINT)\n"
                         "FROM duckdb_memory()")
                     .fetch_all();
  if (buffers.size() < 2 || buffers[0].size() == 0) return {};
  return {buffers[0].ints[0], buffers[1].ints[0]};
}

// One release at a time: each sets the limit back to the store's own.
std::mutex& release_lock() {
  static std::mutex lock;
  return lock;
}

// How long a build's release of its blocks holds new statements back while it waits for those
// under way to end; past it the blocks stay cached until the store next goes quiet.
constexpr auto kWrittenBlocksPatience = std::chrono::milliseconds(200);

// The engine evicts unpinned blocks down to `low` (or refuses and keeps its own limit), then the
// store's own limit is set again. Only with the database to the caller (run_alone): a statement
// that needed memory meanwhile would fail at the lower limit.
void lower_for_a_moment(sql::duckdb::Connection& conn, const std::string& low) {
  try {
    conn.query("SET memory_limit = '" + low + "'");
  } catch (...) {
  }
  const std::string own = "SET memory_limit = '" + std::to_string(store_memory_limit_mib()) + "MiB'";
  for (int attempt = 0;; ++attempt) {
    try {
      conn.query(own);
      return;
    } catch (...) {
      if (attempt == 2) throw;
    }
  }
}

// The store's instance now, if it is open (a release never opens it).
std::shared_ptr<sql::duckdb::Database> open_database() {
  State& s = state();
  std::lock_guard lock(s.database_lock);
  return s.database;
}

// Every cached block the engine can evict goes, while no statement of the store runs.
void hand_back(const std::shared_ptr<sql::duckdb::Database>& database) noexcept {
  if (database) {
    try {
      std::lock_guard lock(release_lock());
      database->run_alone(std::chrono::milliseconds(0), [&] {
        sql::duckdb::Connection conn = database->connect();
        lower_for_a_moment(conn, "1MiB");
      });
    } catch (...) {
    }
  }
  os::release_free_memory();
}

}  // namespace

ReleaseWrittenBlocksAtEnd::ReleaseWrittenBlocksAtEnd() noexcept {
  try {
    table_bytes_ = buffer_pool_use(get_connection()->raw()).tables;
  } catch (...) {
  }
}

ReleaseWrittenBlocksAtEnd::~ReleaseWrittenBlocksAtEnd() {
  if (!table_bytes_) return;
  try {
    std::lock_guard lock(release_lock());
    const std::shared_ptr<sql::duckdb::Database> database = get_connection()->database();
    if (!database) return;
    database->run_alone(kWrittenBlocksPatience, [&] {
      sql::duckdb::Connection conn = database->connect();
      const BufferPoolUse now = buffer_pool_use(conn);
      const std::int64_t added = now.tables - *table_bytes_;
      if (added <= 0 || now.total <= added) return;
      lower_for_a_moment(conn, std::to_string(now.total - added) + "B");
    });
  } catch (...) {
  }
}

void release_idle_memory() noexcept { hand_back(open_database()); }

void release_memory_when_quiet(std::chrono::milliseconds after) {
  State& s = state();
  std::shared_ptr<sql::duckdb::Database> database;
  {
    std::lock_guard lock(s.database_lock);
    s.quiet_release = after;
    database = s.database;
  }
  if (database) watch_quiet(database, after);
}

}  // namespace vx::store
