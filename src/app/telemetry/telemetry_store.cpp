// The operations log database.
#include "app/telemetry/telemetry_store.h"

#include "app/foundation/migration.h"
#include "platform/py/str.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <stdexcept>

namespace vx::telemetry {

namespace sqlite = sql::sqlite;

namespace {

// Each statement creates its object only when missing, so a run that stopped half-way is
// completed by the next one.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS request_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at TEXT NOT NULL,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    endpoint TEXT,
    user_id TEXT,
    user_code TEXT,
    role TEXT,
    ip_address TEXT,
    status_code INTEGER,
    duration_ms REAL,
    query_string TEXT
);
CREATE TABLE IF NOT EXISTS active_sessions (
    session_key TEXT PRIMARY KEY,
    user_id TEXT,
    user_code TEXT,
    role TEXT,
    ip_address TEXT,
    last_path TEXT,
    last_seen_at TEXT NOT NULL,
    last_duration_ms REAL
);
CREATE TABLE IF NOT EXISTS job_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at TEXT NOT NULL,
    job_type TEXT NOT NULL,
    job_id TEXT,
    job_name TEXT,
    status TEXT NOT NULL,
    started_at TEXT,
    finished_at TEXT,
    duration_ms REAL,
    message TEXT
);
CREATE TABLE IF NOT EXISTS error_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at TEXT NOT NULL,
    source_type TEXT NOT NULL,
    source_name TEXT,
    user_id TEXT,
    path TEXT,
    error_message TEXT NOT NULL,
    traceback_text TEXT
);
CREATE TABLE IF NOT EXISTS system_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at TEXT NOT NULL,
    cpu_percent REAL,
    memory_percent REAL,
    disk_percent REAL,
    process_count INTEGER,
    app_cpu_percent REAL,
    app_memory_mb REAL
);
CREATE INDEX IF NOT EXISTS idx_request_logs_created_at ON request_logs(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_request_logs_path ON request_logs(path);
CREATE INDEX IF NOT EXISTS idx_active_sessions_last_seen ON active_sessions(last_seen_at DESC);
CREATE INDEX IF NOT EXISTS idx_job_runs_created_at ON job_runs(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_error_logs_created_at ON error_logs(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_system_snapshots_created_at ON system_snapshots(created_at DESC);
)sql";

struct Retention {
  const char* sql;  // fixed text: no name in it comes from outside
  int days;
};
constexpr Retention kRetention[] = {
    {"DELETE FROM request_logs WHERE created_at < ?", 14},
    {"DELETE FROM active_sessions WHERE last_seen_at < ?", 7},
    {"DELETE FROM job_runs WHERE created_at < ?", 30},
    {"DELETE FROM error_logs WHERE created_at < ?", 30},
    {"DELETE FROM system_snapshots WHERE created_at < ?", 7},
};

const char* json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return "dict";
    case Json::value_t::array: return "list";
    default: return "binary";
  }
}

// Binds a record value as the SQL value of the same kind; containers have none.
void bind_json(sqlite::Statement& st, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: st.bind_null(index); break;
    case Json::value_t::boolean: st.bind_int64(index, value.get<bool>() ? 1 : 0); break;
    case Json::value_t::number_integer: st.bind_int64(index, value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::overflow_error("integer too large for an SQLite INTEGER");
      st.bind_int64(index, static_cast<std::int64_t>(u));
      break;
    }
    case Json::value_t::number_float: st.bind_double(index, value.get<double>()); break;
    case Json::value_t::string: st.bind_text(index, value.get_ref<const std::string&>()); break;
    default:
      throw std::invalid_argument(std::string("Error binding parameter ") + std::to_string(index) +
                                  ": type '" + json_type_name(value) + "' is not supported");
  }
}

// How a missing or false value of a column is filled in.
struct Column {
  enum Fill { Now, Empty, Unchanged };
  const char* name;
  Fill fill;
};
using C = Column;

// One row from `payload`, bound in the column order of `sql`, in a transaction of its own.
template <std::size_t N>
void write_row(const TelemetryStore& store, const char* sql, const Column (&columns)[N], const Json& payload) {
  // A payload that is not a record is refused before the database is touched.
  if (!payload.is_object()) throw std::invalid_argument("telemetry record must be an object");
  auto db = store._connect();
  auto st = db.prepare(sql);
  for (std::size_t i = 0; i < N; ++i) {
    const int index = static_cast<int>(i) + 1;
    const auto it = payload.find(columns[i].name);
    const bool given = it != payload.end();
    switch (columns[i].fill) {
      case Column::Now:
        if (given && py::truthy(*it)) bind_json(st, index, *it);
        else st.bind_text(index, store.utcnow_iso());
        break;
      case Column::Empty:
        if (given && py::truthy(*it)) bind_json(st, index, *it);
        else st.bind_text(index, "");
        break;
      case Column::Unchanged:
        if (given) bind_json(st, index, *it);
        else st.bind_null(index);
        break;
    }
  }
  auto tx = db.transaction();
  st.run();
  tx.commit();
}

}  // namespace

TelemetryStore::TelemetryStore(foundation::Directories dirs, foundation::PrintSink print, Clock clock)
    : dirs_(std::move(dirs)), print_(std::move(print)), clock_(std::move(clock)) {
  if (!print_) print_ = [](const std::string&) {};
  if (!clock_) clock_ = system_now;
  db_file_ = foundation::get_config_path(dirs_, kTelemetryDbFileName);
}

std::string TelemetryStore::utcnow_iso() const { return format_utc_iso(clock_()); }

sqlite::Database TelemetryStore::_connect() const {
  foundation::ensure_config_dir(dirs_, print_);
  sqlite::OpenOptions options;
  options.busy_timeout = std::chrono::seconds(5);
  sqlite::Database db(db_file_, options);
  db.exec("PRAGMA journal_mode=WAL");
  db.exec("PRAGMA synchronous=NORMAL");
  return db;
}

void TelemetryStore::init_telemetry_db() const {
  // The log names users and their addresses: the database and its journal files are the
  // server's own (SQLite gives the journal files the database file's mode).
  foundation::ensure_config_dir(dirs_, print_);
  if (int fd = ::open(db_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::chmod((db_file_ + suffix).c_str(), 0600);
  auto db = _connect();
  db.exec(kSchema);
}

void TelemetryStore::prune_old_data() const {
  auto db = _connect();
  const TimePoint now = clock_();
  auto tx = db.transaction();
  for (const auto& r : kRetention) {
    const std::string cutoff = format_utc_iso(now - std::chrono::days(r.days));
    auto st = db.prepare(r.sql);
    st.bind_text(1, cutoff);
    st.run();
  }
  tx.commit();
}

void TelemetryStore::record_request(const Json& payload) const {
  static constexpr C cols[] = {
      {"created_at", C::Now},     {"method", C::Empty},       {"path", C::Empty},
      {"endpoint", C::Empty},     {"user_id", C::Empty},      {"user_code", C::Empty},
      {"role", C::Empty},         {"ip_address", C::Empty},   {"status_code", C::Unchanged},
      {"duration_ms", C::Unchanged}, {"query_string", C::Empty},
  };
  write_row(*this, "INSERT INTO request_logs (created_at, method, path, endpoint, user_id, user_code, role, "
        "ip_address, status_code, duration_ms, query_string) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        cols, payload);
}

void TelemetryStore::upsert_active_session(const Json& payload) const {
  static constexpr C cols[] = {
      {"session_key", C::Empty}, {"user_id", C::Empty},      {"user_code", C::Empty},
      {"role", C::Empty},        {"ip_address", C::Empty},   {"last_path", C::Empty},
      {"last_seen_at", C::Now},  {"last_duration_ms", C::Unchanged},
  };
  write_row(*this, "INSERT INTO active_sessions (session_key, user_id, user_code, role, ip_address, last_path, "
        "last_seen_at, last_duration_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(session_key) DO UPDATE SET user_id = excluded.user_id, user_code = excluded.user_code, "
        "role = excluded.role, ip_address = excluded.ip_address, last_path = excluded.last_path, "
        "last_seen_at = excluded.last_seen_at, last_duration_ms = excluded.last_duration_ms",
        cols, payload);
}

void TelemetryStore::record_job_event(const Json& payload) const {
  static constexpr C cols[] = {
      {"created_at", C::Now},        {"job_type", C::Empty},         {"job_id", C::Empty},
      {"job_name", C::Empty},        {"status", C::Empty},           {"started_at", C::Unchanged},
      {"finished_at", C::Unchanged}, {"duration_ms", C::Unchanged},  {"message", C::Empty},
  };
  write_row(*this, "INSERT INTO job_runs (created_at, job_type, job_id, job_name, status, started_at, finished_at, "
        "duration_ms, message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        cols, payload);
}

void TelemetryStore::record_error(const Json& payload) const {
  static constexpr C cols[] = {
      {"created_at", C::Now}, {"source_type", C::Empty},   {"source_name", C::Empty},
      {"user_id", C::Empty},  {"path", C::Empty},          {"error_message", C::Empty},
      {"traceback_text", C::Empty},
  };
  write_row(*this, "INSERT INTO error_logs (created_at, source_type, source_name, user_id, path, error_message, "
        "traceback_text) VALUES (?, ?, ?, ?, ?, ?, ?)",
        cols, payload);
}

void TelemetryStore::record_system_snapshot(const Json& payload) const {
  static constexpr C cols[] = {
      {"created_at", C::Now},         {"cpu_percent", C::Unchanged},     {"memory_percent", C::Unchanged},
      {"disk_percent", C::Unchanged}, {"process_count", C::Unchanged},   {"app_cpu_percent", C::Unchanged},
      {"app_memory_mb", C::Unchanged},
  };
  write_row(*this, "INSERT INTO system_snapshots (created_at, cpu_percent, memory_percent, disk_percent, process_count, "
        "app_cpu_percent, app_memory_mb) VALUES (?, ?, ?, ?, ?, ?, ?)",
        cols, payload);
}

}  // namespace vx::telemetry
