// The statements of an upsert: the staging table's name and the MERGE of it into the target.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::store {

// "staging_" + reference ("." to "_") + "_" + user (or "temp"), "-" to "_".
std::string staging_table_name(std::string_view safe_table_name, const std::optional<std::string>& user_id);

// The seven-line MERGE of the staging table into the target.
std::string build_merge_sql(std::string_view safe_table_name, std::string_view staging_table_safe,
                            const std::vector<std::string>& all_cols, const std::vector<std::string>& index_cols_clean);

}  // namespace vx::store
