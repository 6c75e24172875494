// The schema cache: column metadata of store tables, keyed by the store file, the store's
// generation and the table reference, emptied table by table by the writers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::store {

// The store's generation: a process-wide count that every change of a table's columns moves on
// (a rebuild, a swap, a column change, any write connection closing, a schema invalidation).
// What is kept per generation (schemas, prepared statements) is never used once it moved.
std::uint64_t store_generation();
void advance_store_generation();

// Path of the store file and the store's generation when the token was taken.
struct StoreToken {
  std::string path;
  std::uint64_t generation = 0;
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

// Moves the generation on and removes the entries of the table (every token); absent or empty
// empties the cache.
void _invalidate_schema_cache(std::optional<std::string> table_name = std::nullopt);

}  // namespace vx::store
