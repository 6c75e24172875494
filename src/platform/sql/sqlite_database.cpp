// An open SQLite database file.
#include "platform/sql/sqlite_database.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/sqlite_error.h"

namespace vx::sql::sqlite {
namespace {

// "file:" URI of `path` for read-only opening; the characters with a meaning in URIs are escaped.
std::string read_only_uri(const std::filesystem::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "?mode=ro";
  return out;
}

}  // namespace

Database::Database(const std::filesystem::path& path, const OpenOptions& options) {
  std::string target;
  int flags = 0;
  if (options.mode == OpenMode::ReadOnly) {
    target = read_only_uri(path);
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
  } else {
    target = path.string();
    flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  }
  // A connection belongs to one thread at a time (see the header): SQLite's own per-call
  // locking of the connection is not needed.
  flags |= SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(target.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, which SQLite usually sets even when opening fails, so it
    // is copied out before the close.
    Error error = detail::make_error(db_, rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw error;
  }
  sqlite3_extended_result_codes(db_, 1);
  // A constructor that throws never reaches the destructor, so a failing setting must close the
  // handle here.
  try {
    set_busy_timeout(options.busy_timeout);
    if (options.foreign_keys) exec("PRAGMA foreign_keys = ON");
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

// Statements and transactions hold the raw SQLite handle, not this object, so they stay usable
// when the Database moves.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// close_v2 defers the close until statements still alive are finalized.
Database::~Database() { sqlite3_close_v2(db_); }

void Database::set_busy_timeout(std::chrono::milliseconds timeout) {
  int rc = sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
  if (rc != SQLITE_OK) detail::throw_error(db_, rc);
}

void Database::enable_wal() {
  Statement s = prepare("PRAGMA journal_mode = WAL");
  std::string mode;
  if (s.step()) mode = std::string(s.column_text(0));
  if (mode != "wal") throw Error("could not switch to write-ahead logging (journal mode is " + mode + ")");
}

void Database::exec(std::string_view sql) {
  check_fail_hook(sql);
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. It stops at the
  // first failing statement; earlier ones keep their effect unless a transaction is open.
  std::string text(sql);
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) detail::throw_error(db_, rc);
}

Statement Database::prepare(std::string_view sql) {
  check_fail_hook(sql);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    detail::throw_error(db_, rc);
  }
  // Wrapped before the checks so that a throw below finalizes it. Blank or comment-only text gives
  // SQLITE_OK with a null statement. After "SELECT 1; -- x" the rest is " -- x" and passes; after
  // "SELECT 1; SELECT 2" it is " SELECT 2" and throws.
  Statement statement(stmt);
  if (stmt == nullptr) throw Error("no statement to prepare");
  std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  if (!detail::is_blank_sql(rest)) throw Error("only one statement can be prepared at a time");
  return statement;
}

Transaction Database::transaction() { return Transaction(db_); }

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

}  // namespace vx::sql::sqlite
