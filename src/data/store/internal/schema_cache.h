// The schema cache: column metadata of store tables, keyed by the store file's state and the
// table reference, emptied table by table by the writers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::store {

// Path, modification time (ns) and size of the store file; both numbers absent when the file's
// status cannot be read.
struct StoreToken {
  std::string path;
  std::optional<std::int64_t> mtime_ns;
  std::optional<std::int64_t> size;
  auto operator<=>(const StoreToken&) const = default;
};

struct SchemaEntry {
  std::vector<std::string> valid_cols;               // lower-cased, catalogue order
  std::map<std::string, std::string> col_map;        // lower-cased -> stored name
  std::map<std::string, std::string> col_types;      // lower-cased -> upper-cased type
};

StoreToken _db_cache_token();

// A copy of the entry for (token, normalised table reference), if any.
std::optional<SchemaEntry> schema_cache_find(const StoreToken& token, const std::string& table_ref);
void schema_cache_store(const StoreToken& token, const std::string& table_ref, SchemaEntry entry);
std::size_t schema_cache_size();

// Removes the entries of the table (every token); absent or empty empties the cache.
void _invalidate_schema_cache(std::optional<std::string> table_name = std::nullopt);

}  // namespace vx::store
