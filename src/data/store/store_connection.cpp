// Store file, per-thread connections, tracking list and the write-pending signal.
#include "data/store/store_connection.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "data/store/internal/connections.h"
#include "data/store/store_settings.h"
#include "platform/os/files.h"
#include "platform/sql/error.h"

#include <unistd.h>

#include <charconv>

namespace vx::store {
namespace {

// Module state; leaked on purpose so that thread exits during process shutdown still find it.
struct State {
  std::mutex open_connections_lock;  // _OPEN_CONNECTIONS_LOCK
  std::vector<ConnectionPtr> open_connections;
  std::mutex database_lock;
  std::string database_path;
  std::shared_ptr<sql::duckdb::Database> database;
  std::mutex pending_lock;
  std::condition_variable pending_cv;
  bool pending = false;
};

State& state() {
  static auto* s = new State;
  return *s;
}

// _THREAD_LOCAL: the thread's cached read connection and the path it was opened on. A thread
// that ends closes its connection, so no connection outlives its thread.
struct ThreadSlots {
  ConnectionPtr duckdb_conn;
  std::optional<std::string> duckdb_path;
  ~ThreadSlots() {
    if (duckdb_conn) _safe_close_connection(duckdb_conn);
  }
};

ThreadSlots& slots() {
  thread_local ThreadSlots s;
  return s;
}

}  // namespace

StoreConnection::StoreConnection(std::shared_ptr<sql::duckdb::Database> database, bool read_only)
    : database_(std::move(database)), read_only_(read_only), owner_(std::this_thread::get_id()) {
  conn_.emplace(*database_);
}

sql::duckdb::Connection& StoreConnection::raw() {
  if (!conn_) throw sql::Error("Connection Error: Connection already closed!");
  return *conn_;
}

sql::duckdb::Result StoreConnection::query(std::string_view sql) { return raw().query(sql); }

sql::duckdb::Result StoreConnection::query(std::string_view sql, std::span<const sql::Value> params) {
  return raw().query(sql, params);
}

void StoreConnection::close() noexcept {
  conn_.reset();
  database_.reset();
}

std::string get_duckdb_path() {
  std::filesystem::path dir = std::filesystem::path(store_base_dir()) / "DataSet";
  std::filesystem::create_directories(dir);
  return (dir / "datastudio.duckdb").string();
}

std::uint64_t store_memory_limit_mib() {
  if (const auto text = os::getenv("VEXORANT_STORE_MEMORY_MB")) {
    std::uint64_t mib = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), mib);
    if (ec == std::errc() && end == text->data() + text->size() && mib > 0) return mib;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 4096;
  return std::max<std::uint64_t>(256, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2 >> 20);
}

namespace {

// The instance's own bounds: its memory limit, and the folder it spills to beyond it.
sql::duckdb::Options store_options(const std::string& path) {
  const std::filesystem::path temp = std::filesystem::path(path).parent_path() / "temp";
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  sql::duckdb::Options options;
  options.settings.emplace_back("memory_limit", std::to_string(store_memory_limit_mib()) + "MiB");
  options.settings.emplace_back("temp_directory", temp.string());
  return options;
}

}  // namespace

std::shared_ptr<sql::duckdb::Database> store_database() {
  const std::string path = get_duckdb_path();
  State& s = state();
  std::lock_guard lock(s.database_lock);
  if (!s.database || s.database_path != path) {
    s.database.reset();
    s.database = std::make_shared<sql::duckdb::Database>(path, store_options(path));
    s.database_path = path;
  }
  return s.database;
}

void release_store_database() {
  State& s = state();
  std::shared_ptr<sql::duckdb::Database> old;
  {
    std::lock_guard lock(s.database_lock);
    old = std::move(s.database);
    s.database_path.clear();
  }
}

void _configure_connection(StoreConnection& conn) {
  try {
    conn.execute("SET preserve_insertion_order=false");
  } catch (...) {
  }
  try {
    conn.execute("SET threads=2");
  } catch (...) {
  }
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

ConnectionPtr thread_cached_connection() { return slots().duckdb_conn; }

void close_thread_connection() {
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
      try {
        auto probe = t.duckdb_conn->query("SELECT 1");
        (void)probe.next_chunk();
        return t.duckdb_conn;
      } catch (...) {
        _safe_close_connection(t.duckdb_conn);
        t.duckdb_conn.reset();
        if (write_pending()) wait_write_pending_clear(write_mode_wait());
      }
    }
  }
  auto conn = std::make_shared<StoreConnection>(store_database(), read_only);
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
  s.pending = true;
}

void clear_write_pending() {
  State& s = state();
  {
    std::lock_guard lock(s.pending_lock);
    s.pending = false;
  }
  s.pending_cv.notify_all();
}

bool write_pending() {
  State& s = state();
  std::lock_guard lock(s.pending_lock);
  return s.pending;
}

bool wait_write_pending_clear(std::chrono::milliseconds limit) {
  State& s = state();
  std::unique_lock lock(s.pending_lock);
  return s.pending_cv.wait_for(lock, limit, [&] { return !s.pending; });
}

}  // namespace vx::store
