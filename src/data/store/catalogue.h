// The table catalogue: existence, lists, row counts and column types of store tables, and drop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::store {

struct TableInfo {
  std::int64_t row_count = 0;
  std::vector<std::string> columns;
  std::vector<std::string> types;
};

struct TableSchemaInfo {
  std::vector<std::string> columns;
  std::vector<std::string> types;
};

// Failures pass to the caller.
bool table_exists(std::optional<std::string_view> table_name);
// Failures print their "DuckDB ..." line and answer the neutral value.
std::vector<std::string> list_all_tables();
std::optional<TableInfo> get_table_info(std::optional<std::string_view> table_name);
std::optional<TableSchemaInfo> get_table_schema_info(std::optional<std::string_view> table_name);
bool drop_table(std::optional<std::string_view> table_name);
// The rows of a store table as the engine's catalogue counts them, without reading the table;
// kept until the store changes. nullopt for a table that is not there or cannot be looked up.
std::optional<std::uint64_t> table_row_count(std::optional<std::string_view> table_name);
// A count that moves on with every change the store's writers make (any table); a copy of a
// table taken at one count is current while the count stays.
std::uint64_t store_change_count();

}  // namespace vx::store
