// An open SQLite database behind the client interface. Cells carry their own storage class,
// as SQLite's columns have no fixed type.
#pragma once

#include "platform/sql/client.h"
#include "platform/sql/sqlite_database.h"

#include <memory>

namespace vx::sql::client {

// Takes over `db` (open it with OpenMode::ReadOnly for sources that must not change).
std::unique_ptr<Connection> sqlite_connection(sqlite::Database db);

}  // namespace vx::sql::client
