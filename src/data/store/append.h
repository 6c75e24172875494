// Appending a frame's rows to an existing store table.
#pragma once

#include <optional>
#include <string_view>

#include "platform/frame/frame.h"

namespace vx::store {

// "INSERT INTO <table> SELECT * FROM temp_append" (columns by position). False after printing
// "DuckDB append hatası: ..." when the insert fails; failures of entering write mode pass on.
bool append_dataframe_to_table(const frame::Frame& df, std::optional<std::string_view> table_name);

}  // namespace vx::store
