// Table rebuild from a data frame: a shadow table written in one statement and swapped in.
#pragma once

#include <optional>
#include <string_view>

#include "data/store/store_connection.h"
#include "platform/frame/frame.h"

namespace vx::store {

// Runs the swap inside one transaction on `conn`, so that a crash between the renames leaves the
// previous table in place.
void swap_in_transaction(StoreConnection& conn, std::string_view target_table_ref, std::string_view shadow_table_ref);

// Moves the finished shadow into the place of the target, parking the old table as
// target + "__old"; a failed move puts the old table back and passes the failure on. Takes no
// lock and opens nothing: the caller holds the table's write lock and owns `conn`.
void _swap_rebuilt_table(StoreConnection& conn, std::string_view target_table_ref, std::string_view shadow_table_ref);

// Replaces the table's content by `df` (safe column names, empty texts missing). False when the
// rebuild failed, the previous table intact; failures of entering write mode pass on.
bool create_table_from_dataframe(const frame::Frame& df, std::optional<std::string_view> table_name);

}  // namespace vx::store
