// Schema browsing of the real servers, SQLite files and an uploaded CSV: tables in name order,
// columns in their order with the catalogue's types, key flags from primary keys and unique
// indexes only, views left out.
#include "data/query_builder/source_query.h"
#include "data/query_builder/source_schema.h"
#include "sources_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx::query_builder {
namespace {

using testing::SourcesTest;

// The tests save a connection through the fixture, pass the returned id to get_schema_info and
// compare the JSON it answers. A good answer carries "provider" and "schema", an object from table
// name to an array of columns; a failed one carries "error". Two helpers flatten that object into
// string lists, so one comparison covers names, types, key flags and order. The fixture empties
// the configuration and upload directories before each test, so a source must be saved inside the
// test that uses it.
vx::testing::FoundationEnvironment* const g_env = testing::env();

class SourceSchema : public SourcesTest {};

// "name:type[:pk]" per column.
std::vector<std::string> columns_of(const Json& schema, const std::string& table) {
  // A column named id of type INTEGER with pk true becomes "id:INTEGER:pk". An empty type still
  // leaves its colon, as in "label:".
  std::vector<std::string> out;
  for (const Json& c : schema.at(table))
    out.push_back(c["name"].get<std::string>() + ":" + c["type"].get<std::string>() + (c["pk"].get<bool>() ? ":pk" : ""));
  return out;
}

// Nothing is sorted here, so the order checks see the schema object's own iteration order.
std::vector<std::string> tables_of(const Json& schema) {
  std::vector<std::string> out;
  for (auto it = schema.begin(); it != schema.end(); ++it) out.push_back(it.key());
  return out;
}

TEST_F(SourceSchema, DatabaseServersListTablesColumnsAndKeys) {
  // The macro declares pg as an optional and leaves the test when it is empty, so the later *pg
  // and *my are valid.
  VX_REQUIRE_SERVER(pg, "PG");
  VX_REQUIRE_SERVER(my, "MARIADB");
  const Json p = get_schema_info(pg_source(*pg));
  ASSERT_FALSE(p.contains("error")) << p.dump();
  EXPECT_EQ(p["provider"], "postgresql");
  // The catalogue queries are not filtered by schema: the system's own tables are listed too.
  const auto tables = tables_of(p["schema"]);
  EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()));
  for (const char* t : {"customers", "orders", "victim", "pg_class"})
    EXPECT_NE(std::find(tables.begin(), tables.end(), t), tables.end()) << t;
  EXPECT_FALSE(p["schema"].contains("big_customers"));  // views are no tables
  // Types keep PostgreSQL's long spelling, such as "character varying", where MariaDB below
  // answers "varchar".
  EXPECT_EQ(columns_of(p["schema"], "customers"),
            (std::vector<std::string>{"id:integer:pk", "name:text", "email:character varying:pk", "credit_limit:numeric",
                                      "created_at:timestamp without time zone", "signed_up:date",
                                      "wakes_at:time without time zone", "avatar:bytea", "active:boolean"}));
  EXPECT_EQ(columns_of(p["schema"], "orders"),
            (std::vector<std::string>{"order_id:bigint:pk", "customer_id:integer", "amount:double precision",
                                      "note:character varying"}));

  const Json m = get_schema_info(mariadb_source(*my));
  ASSERT_FALSE(m.contains("error")) << m.dump();
  EXPECT_EQ(m["provider"], "mariadb");
  for (const char* t : {"customers", "orders", "victim"}) EXPECT_TRUE(m["schema"].contains(t)) << t;
  EXPECT_FALSE(m["schema"].contains("big_customers"));
  const auto cust = columns_of(m["schema"], "customers");
  // The indexing below needs at least three columns; a shorter list ends the test here instead of
  // reading past the vector.
  ASSERT_GE(cust.size(), 3u);
  EXPECT_EQ(cust[0], "id:int:pk");
  EXPECT_EQ(cust[1], "name:varchar");
  EXPECT_EQ(cust[2], "email:varchar:pk");
  EXPECT_EQ(columns_of(m["schema"], "orders")[1], "customer_id:int");  // a plain index is no key
}

TEST_F(SourceSchema, SqliteFilesReadKeysFromPrimaryKeysAndUniqueIndexes) {
  // The script packs one case into nearly every statement: a column without a type, a plain index,
  // apostrophes in table and index names, and a table and a view that must not be listed.
  const std::string id = sqlite_source("schema.db",
                                       "CREATE TABLE items (id INTEGER PRIMARY KEY, code TEXT UNIQUE, label, cat TEXT);"
                                       "CREATE INDEX items_cat ON items (cat);"
                                       "CREATE TABLE \"it's\" (a INT, b INT, PRIMARY KEY (a));"
                                       "CREATE UNIQUE INDEX \"u'b\" ON \"it's\" (b);"
                                       "CREATE TABLE SqliteData (x INT);"
                                       "CREATE TABLE a_first (x REAL);"
                                       "CREATE VIEW item_view AS SELECT id FROM items;");
  const Json r = get_schema_info(id);
  ASSERT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["provider"], "sqlite");
  // SqliteData and item_view are absent. "it's" precedes "items" because the apostrophe sorts
  // before the letter e.
  EXPECT_EQ(tables_of(r["schema"]), (std::vector<std::string>{"a_first", "it's", "items"}));
  // In SQLite an INTEGER PRIMARY KEY has no index of its own, so the flag on id can't come from
  // the index list. The one on code comes from its UNIQUE constraint, while the plain index on cat
  // gives none.
  EXPECT_EQ(columns_of(r["schema"], "items"), (std::vector<std::string>{"id:INTEGER:pk", "code:TEXT:pk", "label:", "cat:TEXT"}));
  EXPECT_EQ(columns_of(r["schema"], "it's"), (std::vector<std::string>{"a:INT:pk", "b:INT:pk"}));
}

TEST_F(SourceSchema, UploadedCsvListsItsCacheTable) {
  const std::string path = write_upload("Monthly Sales.csv", "region,amount,share\nNorth,10,0.5\nSouth,20,0.25\n");
  const std::string id = save("excel", Json{{"database", path}});
  const Json r = get_schema_info(id);
  ASSERT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["provider"], "excel");
  // The table name is chosen by the service, so the test takes the single key; this check makes
  // begin() valid.
  ASSERT_EQ(r["schema"].size(), 1u);
  const std::string table = r["schema"].begin().key();
  // The types follow the cell values: 10 and 20 give INTEGER, 0.5 and 0.25 give REAL.
  EXPECT_EQ(columns_of(r["schema"], table), (std::vector<std::string>{"region:TEXT", "amount:INTEGER", "share:REAL"}));
  // The table the editor shows is the one queries read.
  EXPECT_EQ(execute_user_query(id, "select sum(amount) as s from \"" + table + "\"")["data"][0]["s"], 30);
}

TEST_F(SourceSchema, FailuresAnswerErrorRecords) {
  EXPECT_EQ(get_schema_info("no-such-id"), (Json{{"error", kConnectionNotFoundMessage}}));
  // Saving a record with just a server succeeds; the error appears when the schema is asked for.
  EXPECT_EQ(get_schema_info(save("mongodb", Json{{"server", "x"}})), (Json{{"error", kCannotConnectMessage}}));
}

}  // namespace
}  // namespace vx::query_builder
