// The schema cache.
#include "data/store/internal/schema_cache.h"

#include <atomic>
#include <mutex>

#include "data/store/store_connection.h"
#include "data/store/table_reference.h"

namespace vx::store {
namespace {

using Key = std::pair<StoreToken, std::string>;

// One mutex guards the whole map. The key joins the token to the table reference, so an entry
// answers only for the store path and generation it was stored under.
struct Cache {
  std::mutex lock;  // _SCHEMA_CACHE_LOCK
  std::map<Key, SchemaEntry> map;
};

// Allocated once and never freed, so no destructor runs at exit while another thread may still use
// the cache.
Cache& cache() {
  static auto* c = new Cache;
  return *c;
}

std::atomic<std::uint64_t> g_generation{1};

}  // namespace

std::uint64_t store_generation() { return g_generation.load(std::memory_order_acquire); }

// The release here pairs with the acquire in store_generation: a thread that sees the new number
// also sees what was written before the advance.
void advance_store_generation() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

StoreToken _db_cache_token() { return StoreToken{get_duckdb_path(), store_generation()}; }

// Returns a copy, so the caller can go on using the entry after the lock is released, even if it
// is erased meanwhile.
std::optional<SchemaEntry> schema_cache_find(const StoreToken& token, const std::string& table_ref) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  auto it = c.map.find(Key{token, table_ref});
  if (it == c.map.end()) return std::nullopt;
  return it->second;
}

// Storing under generation 7 drops what generations 1 to 6 left, for all tables and paths. An
// entry stored late with an older token still goes in, and stays until a store with a newer one
// sweeps it out.
void schema_cache_store(const StoreToken& token, const std::string& table_ref, SchemaEntry entry) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  // Entries of earlier generations are never found again.
  std::erase_if(c.map, [&](const auto& kv) { return kv.first.first.generation < token.generation; });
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
  // The advance alone puts the entries of all tables out of reach of a fresh token, not just those
  // of the named table. The erase below also takes the named table's entries from holders of an
  // older token; no name, or an empty one, clears everything.
  advance_store_generation();
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  if (!ref) {
    c.map.clear();
    return;
  }
  std::erase_if(c.map, [&](const auto& kv) { return kv.first.second == *ref; });
}

}  // namespace vx::store
