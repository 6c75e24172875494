// Catalogue reads: three queries for database servers, pragmas per table for SQLite files.
#include "data/query_builder/source_schema.h"

#include "app/foundation/directories.h"
#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_query.h"

#include <set>
#include <utility>
#include <vector>

namespace vx::query_builder {

namespace client = vx::sql::client;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every cell as text; missing values as the empty text.
class TextRows final : public client::RowSink {
 public:
  // The column count must be that of the executed result, since it fixes the width of each row
  // that cell() fills by index.
  explicit TextRows(std::size_t ncols) : ncols_(ncols) {}
  void cell(std::size_t column, const client::Cell& v) override {
    // A row starts when column 0 arrives, so cells must come row by row with column 0 first; a
    // later column without it would write into the previous row, or into no row at all.
    if (column == 0) rows.emplace_back(ncols_);
    std::string& out = rows.back()[column];
    switch (v.kind) {
      case client::CellKind::null: out.clear(); break;
      case client::CellKind::boolean: case client::CellKind::int64: case client::CellKind::date:
      case client::CellKind::timestamp:
        // Booleans come out as "1" or "0", which is what the key tests in read_sqlite_schema
        // compare with; dates and timestamps stay raw numbers.
        out = std::to_string(v.i);
        break;
      // The fraction is cut off toward zero, so 2.9 becomes "2".
      case client::CellKind::float64: out = std::to_string(static_cast<long long>(v.d)); break;
      default: out.assign(v.bytes); break;
    }
  }
  Rows rows;

 private:
  std::size_t ncols_;
};

// Holds the whole result in memory; 10000 bounds one fetch, not the total. Errors from the
// connection pass through to the caller, which decides whether they are fatal.
Rows query_rows(client::Connection& conn, const std::string& sql) {
  conn.execute(sql);
  // Built after execute(), because the column count belongs to the statement just run.
  TextRows sink(conn.columns().size());
  while (conn.fetch_many(10000, sink) > 0) {
  }
  // A member of a local is not moved implicitly on return, so without std::move all rows would be
  // copied.
  return std::move(sink.rows);
}

// A name as an SQL string literal.
std::string literal(const std::string& name) {
  std::string out = "'";
  for (char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Each variant yields table name then column name, the order read_server_schema relies on. A
// composite key gives one row per column.
const char* key_query(const std::string& provider) {
  if (provider == "postgresql" || provider == "ekvdb")
    return "SELECT t.relname, a.attname FROM pg_class t JOIN pg_index ix ON t.oid = ix.indrelid "
           "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey) "
           "JOIN pg_namespace n ON t.relnamespace = n.oid "
           "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND t.relkind = 'r' "
           "AND (ix.indisprimary = true OR ix.indisunique = true)";
  if (provider == "mssql")
    return "SELECT t.name, c.name FROM sys.indexes i "
           "JOIN sys.index_columns ic ON i.object_id = ic.object_id AND i.index_id = ic.index_id "
           "JOIN sys.columns c ON ic.object_id = c.object_id AND ic.column_id = c.column_id "
           "JOIN sys.tables t ON i.object_id = t.object_id WHERE i.is_primary_key = 1 OR i.is_unique = 1";
  // Reached by "mysql" and "mariadb", the remaining names that get_schema_info lets through to
  // here.
  return "SELECT TABLE_NAME, COLUMN_NAME FROM INFORMATION_SCHEMA.STATISTICS WHERE NON_UNIQUE = 0 "
         "AND TABLE_SCHEMA = DATABASE()";
}

constexpr const char* kTableQuery =
    "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME";
constexpr const char* kColumnQuery =
    "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS ORDER BY TABLE_NAME, ORDINAL_POSITION";

// The pk flag is also true for a column of a unique index, not just of the primary key.
Json column_entry(const std::string& name, const std::string& type, bool pk) {
  Json c = Json::object();
  c["name"] = name;
  c["type"] = type;
  c["pk"] = pk;
  return c;
}

// Keys are gathered first so that each column entry can be flagged as it is built.
void read_server_schema(client::Connection& conn, const std::string& provider, Json& schema) {
  std::set<std::pair<std::string, std::string>> keys;
  try {
    for (const auto& row : query_rows(conn, key_query(provider)))
      if (row.size() >= 2) keys.emplace(row[0], row[1]);
  } catch (const std::exception& e) {
    // The driver has rolled the failed statement back, so the catalogue reads still run.
    vx::foundation::print_sink()("Key/Unique index fetch error for " + provider + ": " + e.what());
    keys.clear();
  }
  // Tables are entered before columns, so one without column rows still shows up with an empty
  // array.
  for (const auto& row : query_rows(conn, kTableQuery))
    if (!row.empty() && !schema.contains(row[0])) schema[row[0]] = Json::array();
  for (const auto& row : query_rows(conn, kColumnQuery)) {
    // The column catalogue also covers views, which kTableQuery left out; their rows are dropped
    // here.
    if (row.size() < 3 || !schema.contains(row[0])) continue;
    schema[row[0]].push_back(column_entry(row[1], row[2], keys.count({row[0], row[1]}) > 0));
  }
}

void read_sqlite_schema(client::Connection& conn, Json& schema) {
  const Rows tables =
      query_rows(conn, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  for (const auto& t : tables) {
    if (t.empty()) continue;
    const std::string& table = t[0];
    std::set<std::string> key_columns;
    const Rows info = query_rows(conn, "PRAGMA table_info(" + literal(table) + ")");
    // Field 5 of table_info is the column's 1-based place in the primary key, or 0 outside it; for
    // a key (a, b) the values are 1 and 2, hence the test against "0" rather than for "1".
    for (const auto& row : info)
      if (row.size() >= 6 && !row[5].empty() && row[5] != "0") key_columns.insert(row[1]);
    try {
      for (const auto& index : query_rows(conn, "PRAGMA index_list(" + literal(table) + ")")) {
        // Fields 1 and 2 of index_list are the index name and its unique flag; other indexes say
        // nothing about keys.
        if (index.size() < 3 || index[2] != "1") continue;
        for (const auto& col : query_rows(conn, "PRAGMA index_info(" + literal(index[1]) + ")"))
          if (col.size() >= 3) key_columns.insert(col[2]);
      }
    } catch (const std::exception&) {
      // Keys from the primary key alone.
    }
    Json columns = Json::array();
    for (const auto& row : info)
      if (row.size() >= 3) columns.push_back(column_entry(row[1], row[2], key_columns.count(row[1]) > 0));
    schema[table] = std::move(columns);
  }
}

}  // namespace

// Returns either an object with "error" alone or one with "provider" and "schema". A provider
// matching neither branch gives an empty schema, not an error.
Json get_schema_info(const std::string& connection_id) {
  const ConnectionParams params = get_connection_params(connection_id);
  if (!params.found()) return Json{{"error", kConnectionNotFoundMessage}};
  const std::string& provider = *params.provider;
  std::unique_ptr<client::Connection> conn = get_db_connection(provider, params.record);
  if (!conn) return Json{{"error", kCannotConnectMessage}};
  Json schema = Json::object();
  try {
    if (provider == "mssql" || provider == "postgresql" || provider == "mysql" || provider == "mariadb" ||
        provider == "ekvdb") {
      read_server_schema(*conn, provider, schema);
    } else if (provider == "sqlite" || provider == "excel") {
      read_sqlite_schema(*conn, schema);
    }
  } catch (const std::exception& e) {
    // Tables read before the failure are discarded, so a caller never receives a partial schema.
    conn->close();
    return Json{{"error", e.what()}};
  }
  conn->close();
  Json out = Json::object();
  out["provider"] = provider;
  out["schema"] = std::move(schema);
  return out;
}

}  // namespace vx::query_builder
