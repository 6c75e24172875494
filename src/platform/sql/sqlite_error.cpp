// Turning SQLite result codes into sql::Error.
#include "platform/sql/sqlite_error.h"

#include <string>


namespace vx::sql::sqlite::detail {
namespace {

ErrorKind kind_of(int rc) {
  // Extended codes keep the primary code in their low byte: SQLITE_CONSTRAINT_UNIQUE is 2067
  // (0x813), and 0x13 is 19, SQLITE_CONSTRAINT. The Error still receives the full code.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::Busy;
    case SQLITE_INTERRUPT:
      return ErrorKind::Interrupted;
    case SQLITE_CONSTRAINT:
      return ErrorKind::Constraint;
    case SQLITE_READONLY:
      return ErrorKind::ReadOnly;
    default:
      return ErrorKind::Other;
  }
}

}  // namespace

Error make_error(sqlite3* db, int rc) {
  // sqlite3_errmsg describes the connection's latest call, so this must run before any other call
  // on `db`.
  std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return Error(message, kind_of(rc), rc);
}

void throw_error(sqlite3* db, int rc) { throw make_error(db, rc); }

// Semicolons count as blank too, so "; -- end" is blank while "; x" is not. A comment left open
// runs to the end of the text.
bool is_blank_sql(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      std::size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i, 2) == "/*") {
      std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vx::sql::sqlite::detail
