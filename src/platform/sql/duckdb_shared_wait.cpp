// Waits for a shared run, as the engine's allocator counts them.
#include "platform/sql/duckdb_shared_wait.h"

#include "platform/sql/duckdb_detail.h"

namespace vx::sql::duckdb {

SharedRunWait::SharedRunWait() { detail::engine_statement_began(); }
SharedRunWait::~SharedRunWait() { detail::engine_statement_ended(); }

}  // namespace vx::sql::duckdb
