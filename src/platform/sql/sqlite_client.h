// An open SQLite database behind the client interface. Cells carry their own storage class,
// as SQLite's columns have no fixed type.
#pragma once

#include "platform/sql/client.h"
#include "platform/sql/sqlite_database.h"

#include <memory>

namespace vx::sql::client {

struct SqliteReadOptions {
  // Texts of columns declared exactly DATE or TIMESTAMP written as "YYYY-MM-DD" or
  // "YYYY-MM-DD HH:MM:SS[.ffffff]" arrive as date and timestamp cells (a DATE column's cells
  // as dates, its time of day dropped); other texts stay texts. For files whose writer
  // declares its types, as the upload cache does.
  bool declared_dates = false;
};

// Takes over `db` (open it with OpenMode::ReadOnly for sources that must not change).
std::unique_ptr<Connection> sqlite_connection(sqlite::Database db, SqliteReadOptions options = {});

}  // namespace vx::sql::client
