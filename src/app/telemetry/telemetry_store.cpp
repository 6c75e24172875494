// The operations log database.
#include "app/telemetry/telemetry_store.h"

#include "app/foundation/migration.h"
#include "platform/os/files.h"
#include "platform/py/str.h"
#include "platform/sql/error.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <limits>
#include <stdexcept>
#include <unordered_set>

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

// The tables by the column that dates their rows, for pruning by size.
struct DatedTable {
  const char* table;  // fixed texts: no name in them comes from outside
  const char* column;
};
constexpr DatedTable kDatedTables[] = {
    {"request_logs", "created_at"}, {"active_sessions", "last_seen_at"}, {"job_runs", "created_at"},
    {"error_logs", "created_at"},   {"system_snapshots", "created_at"},
};

std::int64_t pragma_value(sqlite::Database& db, const char* pragma) {
  auto st = db.prepare(std::string("PRAGMA ") + pragma);
  return st.step() ? st.column_int64(0) : 0;
}

// The bytes of the pages that hold something (the file less its free pages).
std::uint64_t bytes_in_use(sqlite::Database& db) {
  const std::int64_t pages = pragma_value(db, "page_count") - pragma_value(db, "freelist_count");
  return pages > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pragma_value(db, "page_size")) : 0;
}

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

// One table's insert and how each of its columns is filled.
struct TableWrite {
  const char* sql;
  const Column* columns;
  std::size_t count;
};

constexpr C kRequestColumns[] = {
    {"created_at", C::Now},     {"method", C::Empty},       {"path", C::Empty},
    {"endpoint", C::Empty},     {"user_id", C::Empty},      {"user_code", C::Empty},
    {"role", C::Empty},         {"ip_address", C::Empty},   {"status_code", C::Unchanged},
    {"duration_ms", C::Unchanged}, {"query_string", C::Empty},
};
constexpr C kSessionColumns[] = {
    {"session_key", C::Empty}, {"user_id", C::Empty},      {"user_code", C::Empty},
    {"role", C::Empty},        {"ip_address", C::Empty},   {"last_path", C::Empty},
    {"last_seen_at", C::Now},  {"last_duration_ms", C::Unchanged},
};
constexpr C kJobColumns[] = {
    {"created_at", C::Now},        {"job_type", C::Empty},         {"job_id", C::Empty},
    {"job_name", C::Empty},        {"status", C::Empty},           {"started_at", C::Unchanged},
    {"finished_at", C::Unchanged}, {"duration_ms", C::Unchanged},  {"message", C::Empty},
};
constexpr C kErrorColumns[] = {
    {"created_at", C::Now}, {"source_type", C::Empty},   {"source_name", C::Empty},
    {"user_id", C::Empty},  {"path", C::Empty},          {"error_message", C::Empty},
    {"traceback_text", C::Empty},
};
constexpr C kSnapshotColumns[] = {
    {"created_at", C::Now},         {"cpu_percent", C::Unchanged},     {"memory_percent", C::Unchanged},
    {"disk_percent", C::Unchanged}, {"process_count", C::Unchanged},   {"app_cpu_percent", C::Unchanged},
    {"app_memory_mb", C::Unchanged},
};

// In the order of TelemetryTable.
constexpr TableWrite kTableWrites[] = {
    {"INSERT INTO request_logs (created_at, method, path, endpoint, user_id, user_code, role, "
     "ip_address, status_code, duration_ms, query_string) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
     kRequestColumns, std::size(kRequestColumns)},
    {"INSERT INTO active_sessions (session_key, user_id, user_code, role, ip_address, last_path, "
     "last_seen_at, last_duration_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
     "ON CONFLICT(session_key) DO UPDATE SET user_id = excluded.user_id, user_code = excluded.user_code, "
     "role = excluded.role, ip_address = excluded.ip_address, last_path = excluded.last_path, "
     "last_seen_at = excluded.last_seen_at, last_duration_ms = excluded.last_duration_ms",
     kSessionColumns, std::size(kSessionColumns)},
    {"INSERT INTO job_runs (created_at, job_type, job_id, job_name, status, started_at, finished_at, "
     "duration_ms, message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
     kJobColumns, std::size(kJobColumns)},
    {"INSERT INTO error_logs (created_at, source_type, source_name, user_id, path, error_message, "
     "traceback_text) VALUES (?, ?, ?, ?, ?, ?, ?)",
     kErrorColumns, std::size(kErrorColumns)},
    {"INSERT INTO system_snapshots (created_at, cpu_percent, memory_percent, disk_percent, process_count, "
     "app_cpu_percent, app_memory_mb) VALUES (?, ?, ?, ?, ?, ?, ?)",
     kSnapshotColumns, std::size(kSnapshotColumns)},
};
constexpr std::size_t kTableCount = std::size(kTableWrites);

const TableWrite& table_write(TelemetryTable table) {
  const auto i = static_cast<std::size_t>(table);
  if (i >= kTableCount) throw std::invalid_argument("unknown operations log table");
  return kTableWrites[i];
}

// Binds the row's values from `payload` in the column order of the table. A payload that is not
// a record, or a value without an SQL form, throws before the statement runs.
void bind_row(const TelemetryStore& store, sqlite::Statement& st, const TableWrite& table, const Json& payload) {
  if (!payload.is_object()) throw std::invalid_argument("telemetry record must be an object");
  // The records are built with their keys in column order: the next key is tried first.
  auto next = payload.begin();
  for (std::size_t i = 0; i < table.count; ++i) {
    const Column& column = table.columns[i];
    const int index = static_cast<int>(i) + 1;
    auto it = payload.end();
    if (next != payload.end() && next.key() == column.name) {
      it = next++;
    } else {
      it = payload.find(column.name);
      if (it != payload.end()) next = std::next(it);
    }
    const bool given = it != payload.end();
    switch (column.fill) {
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
}

// One row from `payload` on a connection of its own, in a transaction of its own.
void write_row(const TelemetryStore& store, TelemetryTable table, const Json& payload) {
  // A payload that is not a record is refused before the database is touched.
  if (!payload.is_object()) throw std::invalid_argument("telemetry record must be an object");
  const TableWrite& write = table_write(table);
  auto db = store._connect();
  auto st = db.prepare(write.sql);
  bind_row(store, st, write, payload);
  auto tx = db.transaction();
  st.run();
  tx.commit();
}

}  // namespace

std::uint64_t ops_log_max_bytes() { return os::env_megabytes("VEXORANT_OPS_LOG_MAX_MB", 512); }

TelemetryStore::TelemetryStore(foundation::Directories dirs, foundation::PrintSink print, Clock clock,
                               std::optional<std::uint64_t> max_bytes)
    : dirs_(std::move(dirs)), print_(std::move(print)), clock_(std::move(clock)),
      max_bytes_(max_bytes ? *max_bytes : ops_log_max_bytes()) {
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
  prune_to_size(db);
}

void TelemetryStore::shrink_to_limit() const {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(db_file_, ec);
  if (ec || max_bytes_ == 0 || size <= max_bytes_) return;
  auto db = _connect();
  db.exec("VACUUM");
  print_("[Telemetry] The operations log was compacted from " + std::to_string(size / 1024) + " KB to " +
         std::to_string(std::filesystem::file_size(db_file_, ec) / 1024) + " KB");
}

std::uint64_t TelemetryStore::prune_to_size(sqlite::Database& db) const {
  if (max_bytes_ == 0) return 0;
  const auto wal_bytes = [&] {
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(db_file_ + "-wal", ec);
    return ec ? std::uint64_t(0) : static_cast<std::uint64_t>(n);
  };
  // The write-ahead file holds pages not yet in the database: folded in and cut back when it
  // grows past its share (a reader still on it may keep some of it for a while).
  if (wal_bytes() > max_bytes_ / 10) {
    try {
      db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
    }
  }
  const auto used_bytes = [&] { return bytes_in_use(db) + wal_bytes(); };
  const std::uint64_t used_now = used_bytes();
  if (used_now < max_bytes_ / 2) said_near_limit_ = false;
  if (used_now <= max_bytes_ / 10 * 9) return 0;
  const std::uint64_t target = max_bytes_ / 10 * 8;
  // A row of the log takes a few hundred bytes with its index entries: a slice is about as many
  // rows as the excess would hold at 256 bytes each.
  constexpr std::uint64_t kRowBytes = 256;
  std::uint64_t deleted = 0;
  for (int slice = 0; slice < 256; ++slice) {
    const std::uint64_t used = used_bytes();
    if (used <= target) break;
    const std::int64_t rows = static_cast<std::int64_t>(std::clamp<std::uint64_t>((used - target) / kRowBytes, 64, 100000));
    // The slice ends at the earliest of the tables' rows-th oldest times: every row up to it is
    // older than every row kept, whichever table it is in. When no table has that many rows,
    // all of them go.
    std::optional<std::string> cut;
    for (const DatedTable& t : kDatedTables) {
      auto st = db.prepare(std::string("SELECT ") + t.column + " FROM " + t.table + " ORDER BY " + t.column +
                           " LIMIT 1 OFFSET ?");
      st.bind_int64(1, rows - 1);
      if (st.step() && !st.is_null(0)) {
        std::string at(st.column_text(0));
        if (!cut || at < *cut) cut = std::move(at);
      }
    }
    std::uint64_t removed = 0;
    auto tx = db.transaction();
    for (const DatedTable& t : kDatedTables) {
      auto st = db.prepare(std::string("DELETE FROM ") + t.table + (cut ? std::string(" WHERE ") + t.column + " <= ?" : ""));
      if (cut) st.bind_text(1, *cut);
      st.run();
      removed += static_cast<std::uint64_t>(db.changes());
    }
    tx.commit();
    deleted += removed;
    if (removed == 0) break;
    if (wal_bytes() > max_bytes_ / 10) {
      try {
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      } catch (const std::exception&) {
      }
    }
  }
  if (deleted > 0 && !said_near_limit_.exchange(true))
    print_("[Telemetry] The operations log neared its size limit (" + std::to_string(max_bytes_ / 1024) +
           " KB): " + std::to_string(deleted) + " oldest rows removed");
  return deleted;
}

void TelemetryStore::record_request(const Json& payload) const {
  write_row(*this, TelemetryTable::request_logs, payload);
}

void TelemetryStore::upsert_active_session(const Json& payload) const {
  write_row(*this, TelemetryTable::active_sessions, payload);
}

void TelemetryStore::record_job_event(const Json& payload) const {
  write_row(*this, TelemetryTable::job_runs, payload);
}

void TelemetryStore::record_error(const Json& payload) const {
  write_row(*this, TelemetryTable::error_logs, payload);
}

void TelemetryStore::record_system_snapshot(const Json& payload) const {
  write_row(*this, TelemetryTable::system_snapshots, payload);
}

// ---- The kept connection of the one writer

namespace {

// Whether every column value of the record has an SQL form, so that its write cannot fail on
// its own.
bool plain_record(const Json& payload, const TableWrite& table) {
  if (!payload.is_object()) return false;
  for (std::size_t i = 0; i < table.count; ++i) {
    const auto it = payload.find(table.columns[i].name);
    if (it == payload.end()) continue;
    if (it->is_structured() || it->is_binary()) return false;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return false;
  }
  return true;
}

// The session key a record writes, as the upsert fills it; nullopt when it is not a text.
std::optional<std::string> session_key_of(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto it = payload.find("session_key");
  if (it == payload.end() || !py::truthy(*it)) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// An upsert replaces all the other columns of its session's row, so of several upserts of one
// key in a batch only the last decides the row; the earlier ones are left out when that last one
// cannot fail. The row ends as the single writes would leave it.
std::vector<bool> KeptConnection::superseded_session_rows(const std::vector<TelemetryRow>& rows) {
  std::vector<bool> superseded(rows.size(), false);
  const TableWrite& sessions = table_write(TelemetryTable::active_sessions);
  std::unordered_set<std::string> decided;
  for (std::size_t r = rows.size(); r-- > 0;) {
    if (rows[r].table != TelemetryTable::active_sessions) continue;
    const std::optional<std::string> key = session_key_of(rows[r].payload);
    if (!key) continue;
    if (decided.count(*key)) {
      superseded[r] = true;
    } else if (plain_record(rows[r].payload, sessions)) {
      decided.insert(*key);
    }
  }
  return superseded;
}

struct KeptConnection::Statements {
  std::optional<sqlite::Statement> by_table[kTableCount];
};

KeptConnection::KeptConnection(const TelemetryStore& store)
    : store_(store), db_(store._connect()), statements_(std::make_unique<Statements>()) {}

KeptConnection::~KeptConnection() = default;

std::uint64_t KeptConnection::prune_to_size() {
  // Prepared statements stay open, so the deletes run beside them on this connection.
  return store_.prune_to_size(db_);
}

std::size_t KeptConnection::write_batch(const std::vector<TelemetryRow>& rows) {
  const std::vector<bool> superseded = superseded_session_rows(rows);
  std::size_t written = 0;
  auto tx = db_.transaction();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const TelemetryRow& row = rows[r];
    if (superseded[r]) {
      ++written;  // a later upsert of the batch replaces every column it would write
      continue;
    }
    const TableWrite& write = table_write(row.table);
    auto& slot = statements_->by_table[static_cast<std::size_t>(row.table)];
    if (!slot) slot.emplace(db_.prepare(write.sql));
    sqlite::Statement& st = *slot;
    try {
      bind_row(store_, st, write, row.payload);
      st.run();
      ++written;
    } catch (const sql::Error&) {
      // A failed statement leaves the transaction open unless SQLite had to end it (a full disk,
      // an I/O error): then the batch is lost as a whole rather than written in part.
      st.reset();
      st.clear_bindings();
      if (sqlite3_get_autocommit(db_.handle())) throw;
    } catch (const std::exception&) {
      // This record cannot be written (not a record, a value without an SQL form): it alone is lost.
      st.reset();
      st.clear_bindings();
    }
    st.reset();
  }
  tx.commit();
  return written;
}

}  // namespace vx::telemetry
