// Table rebuild from a data frame: a shadow table written in one statement and swapped in.
#pragma once

#include <optional>
#include <string_view>

#include "platform/frame/frame.h"

namespace vx::store {

// Replaces the table's content by `df` (safe column names, empty texts missing). False when the
// rebuild failed, the previous table intact; failures of entering write mode pass on.
bool create_table_from_dataframe(const frame::Frame& df, std::optional<std::string_view> table_name);

}  // namespace vx::store
