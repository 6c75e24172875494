// The table catalogue and drop.
#include "data/store/catalogue.h"

#include "data/store/internal/failure_report.h"
#include "data/store/internal/schema_cache.h"
#include "data/store/internal/table_write.h"
#include "data/store/result_frame.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"

#include "platform/sql/statement_slot.h"

#include <map>
#include <mutex>

namespace vx::store {
namespace {

// Answers questions about store tables with SQL and drops tables through run_table_write. Names
// are normalised first, then either bound as a parameter or, where they stand as an identifier,
// quoted. The column names and types come from one DESCRIBE helper as two parallel lists. Only
// table_row_count keeps state between calls: a map of counts behind a mutex, valid for one store
// token.
TableSchemaInfo describe(StoreConnection& conn, const std::string& quoted) {
  auto result = conn.query("DESCRIBE " + quoted);
  const std::size_t name_col = result.column_index("column_name");
  const std::size_t type_col = result.column_index("column_type");
  auto buffers = result.fetch_all();
  TableSchemaInfo info;
  info.columns = std::move(buffers[name_col].texts);
  info.types = std::move(buffers[type_col].texts);
  return info;
}

}  // namespace

bool table_exists(std::optional<std::string_view> table_name) {
  auto conn = get_connection();
  const std::string ref = normalize_table_reference(table_name);
  auto result = conn->query("SELECT COUNT(*)\nFROM information_schema.tables\nWHERE LOWER(table_name) = ?", {ref});
  auto buffers = result.fetch_all();
  if (buffers.empty() || buffers[0].size() == 0) return false;
  return buffers[0].ints[0] > 0;
}

std::vector<std::string> list_all_tables() {
  // Taken outside the try, so a failure to get a connection reaches the caller; only failures
  // after this point are printed and answered with an empty list.
  auto conn = get_connection();
  try {
    auto result = conn->query("SELECT table_name FROM information_schema.tables WHERE table_schema = 'main'");
    auto buffers = result.fetch_all();
    return std::move(buffers[0].texts);
  } catch (...) {
    print_failure("DuckDB tablo listeleme hatası: ", std::current_exception());
    return {};
  }
}

std::optional<TableInfo> get_table_info(std::optional<std::string_view> table_name) {
  auto conn = get_connection();
  try {
    const std::string quoted = quote_identifier(normalize_table_reference(table_name));
    auto count = conn->query("SELECT COUNT(*) FROM " + quoted).fetch_all();
    TableInfo info;
    // An exact count that queries the table itself, unlike table_row_count, which asks the
    // catalogue.
    info.row_count = count[0].ints[0];
    auto schema = describe(*conn, quoted);
    info.columns = std::move(schema.columns);
    info.types = std::move(schema.types);
    return info;
  } catch (...) {
    print_failure("DuckDB tablo bilgisi hatası: ", std::current_exception());
    return std::nullopt;
  }
}

std::optional<TableSchemaInfo> get_table_schema_info(std::optional<std::string_view> table_name) {
  auto conn = get_connection();
  try {
    return describe(*conn, quote_identifier(normalize_table_reference(table_name)));
  } catch (...) {
    print_failure("DuckDB tablo schema bilgisi hatası: ", std::current_exception());
    return std::nullopt;
  }
}

bool drop_table(std::optional<std::string_view> table_name) {
  return run_table_write(table_name, "drop_table", {"DuckDB tablo silme hatası: ", ReportStyle::printed_line},
                         [&](StoreConnection& conn) {
                           const std::string ref = normalize_table_reference(table_name);
                           conn.execute("DROP TABLE IF EXISTS " + quote_identifier(ref));
                           // Runs after the DROP, so a DROP that throws leaves the cached schema
                           // in place.
                           _invalidate_schema_cache(ref);
                         });
}

std::optional<std::uint64_t> table_row_count(std::optional<std::string_view> table_name) {
  // Counts of the store as it stands: every change of the store moves its generation on, and
  // what was kept for an older one is dropped.
  struct Counts {
    std::mutex lock;
    StoreToken token;
    std::map<std::string, std::uint64_t> rows;
  };
  static auto* counts = new Counts;  // request threads use it to the end
  try {
    const std::string ref = normalize_table_reference(table_name);
    if (ref.empty()) return std::nullopt;
    // The token is read before the query, so the count is filed under a state no newer than the
    // one it was read from.
    const StoreToken token = _db_cache_token();
    {
      std::lock_guard guard(counts->lock);
      // The first request that sees a new token empties the map for all tables, not just the
      // changed one.
      if (counts->token != token) {
        counts->token = token;
        counts->rows.clear();
      }
      // The lock ends with this block, so other requests are not held up while the query below
      // runs.
      if (const auto it = counts->rows.find(ref); it != counts->rows.end()) return it->second;
    }
    // Asked before a request waits for its slot: a look-up that never waits behind long reads.
    sql::ShortWorkScope short_work;
    auto conn = get_connection();
    auto result = conn->query(
        "SELECT estimated_size FROM duckdb_tables() WHERE schema_name = 'main' AND LOWER(table_name) = ?", {ref});
    auto buffers = result.fetch_all();
    // No matching row and a negative estimate both mean that the count is unknown.
    if (buffers.empty() || buffers[0].size() == 0 || buffers[0].ints[0] < 0) return std::nullopt;
    const auto rows = static_cast<std::uint64_t>(buffers[0].ints[0]);
    std::lock_guard guard(counts->lock);
    // If another request has moved the kept token on meanwhile, this count may be outdated and is
    // not stored, though it is still returned. Beyond 4096 entries, new tables are answered but
    // not kept. When two requests query the same table at once, emplace keeps the first result.
    if (counts->token == token && counts->rows.size() < 4096) counts->rows.emplace(ref, rows);
    return rows;
  } catch (...) {
    // Failures are not printed here; the caller just gets no count.
    return std::nullopt;
  }
}

std::uint64_t store_change_count() { return store_generation(); }

}  // namespace vx::store
