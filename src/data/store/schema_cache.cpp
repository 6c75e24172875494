// The schema cache.
#include "data/store/internal/schema_cache.h"

#include <mutex>
#include <sys/stat.h>

#include "data/store/store_connection.h"
#include "data/store/table_reference.h"

namespace vx::store {
namespace {

using Key = std::pair<StoreToken, std::string>;

struct Cache {
  std::mutex lock;  // _SCHEMA_CACHE_LOCK
  std::map<Key, SchemaEntry> map;
};

Cache& cache() {
  static auto* c = new Cache;
  return *c;
}

}  // namespace

StoreToken _db_cache_token() {
  StoreToken token{get_duckdb_path(), std::nullopt, std::nullopt};
  struct stat st{};
  if (::stat(token.path.c_str(), &st) == 0) {
    token.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    token.size = static_cast<std::int64_t>(st.st_size);
  }
  return token;
}

std::optional<SchemaEntry> schema_cache_find(const StoreToken& token, const std::string& table_ref) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  auto it = c.map.find(Key{token, table_ref});
  if (it == c.map.end()) return std::nullopt;
  return it->second;
}

void schema_cache_store(const StoreToken& token, const std::string& table_ref, SchemaEntry entry) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  c.map[Key{token, table_ref}] = std::move(entry);
}

std::size_t schema_cache_size() {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  return c.map.size();
}

void _invalidate_schema_cache(std::optional<std::string> table_name) {
  // Normalised before the lock: the lock stands last and is held for one map operation.
  std::optional<std::string> ref;
  if (table_name && !table_name->empty()) ref = normalize_table_reference(*table_name);
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  if (!ref) {
    c.map.clear();
    return;
  }
  std::erase_if(c.map, [&](const auto& kv) { return kv.first.second == *ref; });
}

}  // namespace vx::store
