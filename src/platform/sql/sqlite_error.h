// Turning SQLite result codes into sql::Error (internal to the SQLite wrappers).
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "platform/sql/error.h"

namespace vx::sql::sqlite::detail {

// The sql::Error for `rc`, with the connection's message (or the code's generic text).
Error make_error(sqlite3* db, int rc);

// Throws sql::Error with the connection's message (or the code's generic text) and `rc`.
[[noreturn]] void throw_error(sqlite3* db, int rc);

// Whether `sql` holds nothing but white space and comments.
bool is_blank_sql(std::string_view sql);

}  // namespace vx::sql::sqlite::detail
