// Quoting of SQL identifiers: values are always bound parameters, names go through here.
#pragma once

#include <string>
#include <string_view>

namespace vx::sql {

// `name` as a double-quoted identifier with inner double quotes doubled (valid for SQLite and
// DuckDB): quote_identifier("a\"b") == "\"a\"\"b\"". Throws sql::Error for a name holding a NUL
// character, which both engines would cut short.
std::string quote_identifier(std::string_view name);

}  // namespace vx::sql
