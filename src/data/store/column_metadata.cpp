// Column metadata of a store table, read through the schema cache.
#include <algorithm>

#include "data/store/internal/schema_cache.h"
#include "data/store/query_building.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"
#include "platform/py/unicode.h"

namespace vx::store {

// The match is exact, so the name has to be lower-cased with py::lower first, as the entries of
// valid_cols are.
bool ColumnMetadata::has(std::string_view lower_name) const {
  return std::find(valid_cols.begin(), valid_cols.end(), lower_name) != valid_cols.end();
}

// The view points into col_types and stays valid while that entry lives unchanged. An unknown
// column gives an empty view.
std::string_view ColumnMetadata::type_of(const std::string& lower_name) const {
  auto it = col_types.find(lower_name);
  return it == col_types.end() ? std::string_view() : std::string_view(it->second);
}

ColumnMetadata _get_table_column_metadata(StoreConnection& conn, std::optional<std::string_view> table_name) {
  const std::string table_ref = normalize_table_reference(table_name);
  // The token is read before the cache's lock is taken (it stats the store file).
  const StoreToken token = _db_cache_token();
  if (auto hit = schema_cache_find(token, table_ref))
    return {std::move(hit->valid_cols), std::move(hit->col_map), std::move(hit->col_types)};

  auto result = conn.query("DESCRIBE " + quote_identifier(table_ref));
  auto buffers = result.fetch_all();
  ColumnMetadata meta;
  // A result with fewer than two columns leaves the metadata empty, and that empty entry is cached
  // like any other.
  if (buffers.size() >= 2) {
    const auto& names = buffers[0].texts;
    const auto& types = buffers[1].texts;
    meta.valid_cols.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string lower = py::lower(names[i]);
      meta.col_map[lower] = names[i];
      meta.col_types[lower] = py::upper(types[i]);
      // Moved last, because the lower-cased name first serves as the key of both maps.
      meta.valid_cols.push_back(std::move(lower));
    }
  }
  // The cache gets copies, as meta itself is returned. The entry is filed under the token read
  // before DESCRIBE ran.
  schema_cache_store(token, table_ref, SchemaEntry{meta.valid_cols, meta.col_map, meta.col_types});
  return meta;
}

}  // namespace vx::store
