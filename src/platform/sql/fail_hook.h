// Fault injection for tests: a process-wide predicate that makes chosen statements fail.
#pragma once

#include <functional>
#include <string_view>

namespace vx::sql {

// Installs `hook` (an empty function removes it). Before any statement text runs — DuckDB query,
// prepare and execute of a prepared statement, SQLite exec, prepare and the first step after a
// reset — the hook is asked with the text; when it answers true the call throws
// sql::Error("injected failure: <sql>") of kind Injected and nothing is executed.
// Thread-safe; the hook itself may be called from several threads at once.
void set_fail_hook(std::function<bool(std::string_view sql)> hook);

// Closing a DuckDB connection asks the hook with this text (no statement has it); when it answers
// true the close fails as the engine's own close can fail, by throwing.
inline constexpr std::string_view kCloseHookText = "-- close the connection";

// Throws the injected failure when the installed hook selects `sql`. Cheap when no hook is set.
void check_fail_hook(std::string_view sql);

}  // namespace vx::sql
