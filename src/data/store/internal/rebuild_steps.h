// What every table rebuild shares: the swap of the finished shadow table into place, and the
// thousands grouping of its progress texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/store/store_connection.h"
#include "platform/text/digit_groups.h"

namespace vx::store {

// Runs the swap inside one transaction on `conn`, so that a crash between the renames leaves the
// previous table in place, then checkpoint_after_swap.
void swap_in_transaction(StoreConnection& conn, std::string_view target_table_ref, std::string_view shadow_table_ref);

// A checkpoint on `conn` after a committed swap, so that the old table's space is reused; a
// failure is a logged warning.
void checkpoint_after_swap(StoreConnection& conn);

// Moves the finished shadow into the place of the target, parking the old table as
// target + "__old"; a failed move puts the old table back and passes the failure on. Takes no
// lock and opens nothing: the caller holds the table's write lock and owns `conn`.
void _swap_rebuilt_table(StoreConnection& conn, std::string_view target_table_ref, std::string_view shadow_table_ref);

// Drops the "__rebuild" shadow of the table, when there is one.
void drop_rebuild_shadow(StoreConnection& conn, std::optional<std::string_view> table_name);

using vx::text::group_thousands;

}  // namespace vx::store
