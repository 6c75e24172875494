// An open SQLite database file (RAII), with the settings the application relies on.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/sql/sqlite_statement.h"
#include "platform/sql/sqlite_transaction.h"

struct sqlite3;

namespace vx::sql::sqlite {

enum class OpenMode {
  ReadWriteCreate,  // created when missing
  ReadOnly,         // opened through a "mode=ro" URI; never created, writes fail with ErrorKind::ReadOnly
};

struct OpenOptions {
  OpenMode mode = OpenMode::ReadWriteCreate;
  // How long a statement waits for another connection's lock before failing as busy.
  std::chrono::milliseconds busy_timeout{5000};
  // Enforce FOREIGN KEY constraints (SQLite leaves them off unless asked).
  bool foreign_keys = false;
};

// One connection to one file. Not thread-safe: use one Database object per thread.
class Database {
 public:
  // Throws sql::Error when the file cannot be opened (a missing file in read-only mode included).
  explicit Database(const std::filesystem::path& path, const OpenOptions& options = {});
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  void set_busy_timeout(std::chrono::milliseconds timeout);
  // Switches the file to write-ahead logging (readers no longer block the writer). Opt-in, as it
  // adds -wal and -shm files beside the database; throws when the mode cannot be set.
  void enable_wal();

  // Runs one or more statements composed by the program itself. Never pass outside text here:
  // values go through prepare() and bound parameters, names through quote_identifier().
  void exec(std::string_view sql);
  // Prepares exactly one statement; text after it other than blanks and comments is refused.
  Statement prepare(std::string_view sql);
  // BEGIN IMMEDIATE now; ROLLBACK when the guard dies without commit().
  [[nodiscard]] Transaction transaction();

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  sqlite3* handle() const noexcept { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vx::sql::sqlite
