// Proves the DuckDB library fetched by install-deps links and answers a query.
#include <duckdb.h>
#include <gtest/gtest.h>

TEST(DuckdbSmoke, SelectsFortyTwo) {
  duckdb_database db;
  duckdb_connection con;
  ASSERT_EQ(duckdb_open(nullptr, &db), DuckDBSuccess);
  ASSERT_EQ(duckdb_connect(db, &con), DuckDBSuccess);
  duckdb_result res;
  ASSERT_EQ(duckdb_query(con, "SELECT 42", &res), DuckDBSuccess);
  EXPECT_EQ(duckdb_value_int64(&res, 0, 0), 42);
  duckdb_destroy_result(&res);
  duckdb_disconnect(&con);
  duckdb_close(&db);
}
