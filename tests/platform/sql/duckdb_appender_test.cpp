// DuckDB appender: typed values and NULLs into every common column type, and its failures.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/sql/duckdb_appender.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/error.h"
#include "sql_test_support.h"

namespace vx::sql::duckdb {
namespace {

using vx::sql::testing::TempDir;

// Loads rows through an appender into a database file made afresh for each test, then queries the
// table on the same connection to see what arrived. The tests cover conversion into the column
// types, refused values and rows, and rollback of rows already flushed.
class DuckdbAppender : public ::testing::Test {
 protected:
  // Order matters: db opens a file inside dir and con is built on db. Members are destroyed in
  // reverse, so the directory goes last.
  TempDir dir;
  Database db{dir / "append.duckdb"};
  Connection con{db};
};

TEST_F(DuckdbAppender, RowsOfEveryValueKindAndCastTargetReadBack) {
  con.execute(
      "CREATE TABLE t (b BOOLEAN, i BIGINT, small SMALLINT, d DOUBLE, dec DECIMAL(10,2), s VARCHAR, bl BLOB, "
      "dt DATE, ts TIMESTAMP, tsns TIMESTAMP_NS, iv INTERVAL, u UUID, e ENUM('a', 'b'))");
  Appender a(con, "t");
  EXPECT_EQ(a.column_count(), 13u);
  // Entries follow the column order of the CREATE TABLE, since one index c serves both. The blob
  // text needs its explicit length because its first byte is NUL.
  const Value row[] = {true,
                       std::int64_t{-5},
                       std::int64_t{7},
                       2.5,
                       std::int64_t{3},
                       std::string("grüße"),
                       Blob{std::string("\0\x01", 2)},
                       Date{19782},
                       Timestamp{1704164645123456},
                       Timestamp{1000},
                       Interval{1, 2, 3000000},
                       std::string("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
                       std::string("b")};
  const int rows = 3000;  // more than one chunk inside the appender
  for (int r = 0; r < rows; ++r) {
    a.begin_row();
    for (std::size_t c = 0; c < std::size(row); ++c) {
      // Row r is NULL in column r % 13, so every column holds NULLs at known rows.
      if (static_cast<std::size_t>(r) % std::size(row) == c) {
        a.append_null();
      } else {
        a.append(row[c]);
      }
    }
    a.end_row();
  }
  // Writes out rows still buffered, which the query below must see.
  a.close();

  auto cols = con.query("SELECT * FROM t").fetch_all();
  ASSERT_EQ(cols[0].size(), static_cast<std::size_t>(rows));
  // Row 1 is read here because row 0 is NULL in column 0; the other columns hold their value in
  // row 0.
  EXPECT_EQ(cols[0].bools[1], 1);
  EXPECT_EQ(cols[1].ints[0], -5);
  EXPECT_EQ(cols[2].ints[0], 7);
  EXPECT_EQ(cols[3].doubles[0], 2.5);
  EXPECT_EQ(cols[4].doubles[0], 3.0);
  EXPECT_EQ(cols[5].texts[0], "grüße");
  EXPECT_EQ(cols[6].texts[0], std::string("\0\x01", 2));
  EXPECT_EQ(cols[7].ints[0], 19782);
  EXPECT_EQ(cols[8].ints[0], 1704164645123456);
  // Still the microsecond count that was appended, although the column stores nanoseconds.
  EXPECT_EQ(cols[9].ints[0], 1000);
  EXPECT_EQ(cols[10].texts[0], "1 month 2 days 00:00:03");
  EXPECT_EQ(cols[11].texts[0], "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
  EXPECT_EQ(cols[12].texts[0], "b");
  for (std::size_t c = 0; c < std::size(row); ++c) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(cols[c].is_null(c));
    EXPECT_FALSE(cols[c].is_null(c + 1));
    // Rounds (rows - c) / 13 up: 3000 is 230 * 13 + 10, so columns 0 to 9 hold 231 NULLs and
    // columns 10 to 12 hold 230.
    EXPECT_EQ(cols[c].null_count, (rows - c + std::size(row) - 1) / std::size(row));
  }
}

TEST_F(DuckdbAppender, FailuresCarryDuckdbsMessage) {
  try {
    Appender a(con, "missing");
    FAIL() << "appender on a missing table";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
  con.execute("CREATE TABLE t (a INTEGER, s VARCHAR)");
  Appender a(con, "t");
  EXPECT_THROW(a.append_int64(1).end_row(), Error);  // a column short
  Appender b(con, "t");
  EXPECT_THROW(b.append_text(std::string("\xc3\x28")), Error);  // not UTF-8
  // The refused text must leave b at column a; in the VARCHAR column an interval could be cast.
  EXPECT_THROW(b.append_interval(Interval{}), Error);           // no cast to INTEGER
  Appender c(con, "t");
  c.append_int64(1).append_text("x").end_row();
  c.close();
  EXPECT_THROW(c.append_int64(2), Error);
  // Just c's row counts, as neither a nor b completed one.
  EXPECT_EQ(con.query("SELECT count(*) FROM t").fetch_all()[0].ints[0], 1);
}

TEST_F(DuckdbAppender, LoadInsideATransactionIsAllOrNothing) {
  con.execute("CREATE TABLE t (v BIGINT)");
  try {
    Transaction tx = con.transaction();
    // Declared after tx, so unwinding destroys the appender before the transaction rolls back.
    Appender a(con, "t");
    for (std::int64_t i = 0; i < 5000; ++i) a.append_int64(i).end_row();
    // Sends the rows to the table before the throw, so a count of 0 proves a rollback and not
    // merely an unwritten buffer.
    a.flush();
    throw std::runtime_error("source broke off");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(con.query("SELECT count(*) FROM t").fetch_all()[0].ints[0], 0);
}

}  // namespace
}  // namespace vx::sql::duckdb
