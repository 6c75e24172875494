// SQLite wrapper: binding and reading values, transactions, busy handling, read-only opening.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/sql/error.h"
#include "platform/sql/quote.h"
#include "platform/sql/sqlite_database.h"
#include "sql_test_support.h"

namespace vx::sql::sqlite {
namespace {

using vx::sql::testing::FailHookReset;
using vx::sql::testing::TempDir;
using namespace std::chrono_literals;

// The name goes through quote_identifier, so a table name with quotes or semicolons in it works
// too. count(*) gives one row even for an empty table, which is why step() must succeed.
std::int64_t count_rows(Database& db, const std::string& table) {
  Statement s = db.prepare("SELECT count(*) FROM " + quote_identifier(table));
  EXPECT_TRUE(s.step());
  return s.column_int64(0);
}

TEST(SqliteStatement, BoundValuesReadBackWithTheirStorageClass) {
  TempDir dir;
  Database db(dir / "values.db");
  // Column v has no declared type, so SQLite converts nothing on insert and each value keeps the
  // storage class it was bound with.
  db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
  // The smallest 64-bit integer is written as a subtraction because its digits alone overflow the
  // literal. The blob is given its length, 2, since it starts with a NUL byte. An empty blob and
  // an empty string are separate cases and must not come back as null or as each other.
  const Value cases[] = {null, std::int64_t{-9223372036854775807 - 1}, 2.5, std::string("grüße \"x\""),
                         Blob{std::string("\0\xff", 2)}, Blob{}, std::string()};
  Statement insert = db.prepare("INSERT INTO t (v) VALUES (?)");
  for (const Value& v : cases) {
    insert.bind(1, v).run();
    // SQLite refuses to bind to a statement that has been stepped but not reset.
    insert.reset();
  }
  // Seven inserts into a new table end at rowid 7, while changes() counts the last insert alone.
  EXPECT_EQ(db.last_insert_rowid(), 7);
  EXPECT_EQ(db.changes(), 1);

  Statement select = db.prepare("SELECT v FROM t ORDER BY id");
  for (const Value& v : cases) {
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_value(0), v);
  }
  EXPECT_FALSE(select.step());

  // bool goes in as 0/1; temporal values have no SQLite form.
  Statement s = db.prepare("SELECT ?, typeof(?)");
  s.bind(1, true).bind(2, Value(false));
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column_int64(0), 1);
  EXPECT_EQ(s.column_text(1), "integer");
  EXPECT_THROW(s.bind(1, Date{1}), Error);
}

TEST(SqliteStatement, NamedParametersAndColumnsByName) {
  TempDir dir;
  Database db(dir / "names.db");
  Statement s = db.prepare("SELECT :a + @b AS total, $c AS label");
  // A bare name finds its parameter whichever prefix the SQL uses, here ":a" and "$c"; "@b" is
  // given in full.
  s.bind("a", std::int64_t{40}).bind("@b", std::int64_t{2}).bind("c", std::string("x"));
  EXPECT_EQ(s.parameter_count(), 3);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column_int64("total"), 42);
  EXPECT_EQ(s.column_text("label"), "x");
  EXPECT_EQ(s.column_type(s.column_index("total")), ColumnType::Integer);
  EXPECT_THROW(s.bind("missing", null), Error);
  EXPECT_THROW(s.bind(":c", null), Error);  // an explicit prefix must match exactly
  EXPECT_THROW(s.column_index("nope"), Error);
  EXPECT_THROW(s.column_int64(5), Error);
}

TEST(SqliteDatabase, PrepareRefusesASecondStatementButAllowsTrailingComments) {
  TempDir dir;
  Database db(dir / "one.db");
  EXPECT_NO_THROW(db.prepare("SELECT 1; -- done\n /* really */ "));
  // SQLite compiles the first statement and hands back the rest as a tail, so without a check of
  // that tail the DROP would be dropped silently.
  EXPECT_THROW(db.prepare("SELECT 1; DROP TABLE x"), Error);
  EXPECT_THROW(db.prepare("SELEC 1"), Error);
}

TEST(SqliteDatabase, QuotedIdentifiersReachTheRightTable) {
  TempDir dir;
  Database db(dir / "quote.db");
  // Unquoted, this name would end the statement and start another.
  const std::string name = "we\"ird; DROP TABLE x --";
  db.exec("CREATE TABLE " + quote_identifier(name) + " (v)");
  db.exec("INSERT INTO " + quote_identifier(name) + " VALUES (1)");
  EXPECT_EQ(count_rows(db, name), 1);
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
  // The explicit length keeps the NUL byte in the string, where C text would stop after "a".
  EXPECT_THROW(quote_identifier(std::string("a\0b", 3)), Error);
}

TEST(SqliteTransaction, RollsBackWhenUnwoundAndKeepsCommittedWork) {
  TempDir dir;
  Database db(dir / "tx.db");
  db.exec("CREATE TABLE t (v)");
  try {
    // The throw below destroys tx before any commit, and its destructor has to roll the insert
    // back.
    Transaction tx = db.transaction();
    db.exec("INSERT INTO t VALUES (1)");
    throw std::runtime_error("half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count_rows(db, "t"), 0);

  {
    Transaction tx = db.transaction();
    db.exec("INSERT INTO t VALUES (2)");
    tx.commit();
    EXPECT_FALSE(tx.active());
  }
  EXPECT_EQ(count_rows(db, "t"), 1);
}

TEST(SqliteDatabase, BusyLockFailsAtOnceWithoutTimeoutAndIsWaitedForWithOne) {
  TempDir dir;
  Database writer(dir / "busy.db");
  writer.exec("CREATE TABLE t (v)");
  Database other(dir / "busy.db", OpenOptions{.busy_timeout = 0ms});

  // Nothing is written inside this transaction, so the busy error below appears only if
  // transaction() takes the write lock by itself.
  auto held = std::make_unique<Transaction>(writer.transaction());
  try {
    other.exec("INSERT INTO t VALUES (1)");
    FAIL() << "the write should have found the database locked";
  } catch (const Error& e) {
    EXPECT_TRUE(e.is_busy()) << e.what();
    // The low byte is the primary result code; extended codes add higher bits, as in 517 & 0xff =
    // 5.
    EXPECT_EQ(e.code() & 0xff, SQLITE_BUSY);
  }

  // With a long timeout the second writer waits until the first commits.
  other.set_busy_timeout(60s);
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    // The commit comes from the second thread because the main thread is blocked in exec()
    // meanwhile. The main thread leaves writer alone until the join.
    held->commit();
  });
  EXPECT_NO_THROW(other.exec("INSERT INTO t VALUES (1)"));
  release.join();
  EXPECT_EQ(count_rows(other, "t"), 1);
}

TEST(SqliteDatabase, ReadOnlyOpeningRefusesWritesAndNeverCreates) {
  TempDir dir;
  // Characters with a meaning in URIs must not cut the path short.
  auto path = dir / "odd ?#%name.db";
  {
    Database db(path);
    db.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1)");
  }
  Database ro(path, OpenOptions{.mode = OpenMode::ReadOnly});
  EXPECT_EQ(count_rows(ro, "t"), 1);
  try {
    ro.exec("INSERT INTO t VALUES (2)");
    FAIL() << "write on a read-only database";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ReadOnly) << e.what();
  }
  EXPECT_THROW(Database(dir / "missing.db", OpenOptions{.mode = OpenMode::ReadOnly}), Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

TEST(SqliteDatabase, ForeignKeysAreEnforcedOnlyWhenAsked) {
  TempDir dir;
  const char* schema =
      "CREATE TABLE IF NOT EXISTS p (id INTEGER PRIMARY KEY);"
      "CREATE TABLE IF NOT EXISTS c (p INTEGER REFERENCES p(id))";
  {
    Database db(dir / "fk.db");
    db.exec(schema);
    EXPECT_NO_THROW(db.exec("INSERT INTO c VALUES (7)"));
  }
  // The orphan row 7 from the first opening does not disturb this one: SQLite checks foreign keys
  // when rows change, not when a database is opened.
  Database db(dir / "fk.db", OpenOptions{.foreign_keys = true});
  try {
    db.exec("INSERT INTO c VALUES (8)");
    FAIL() << "foreign key not enforced";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Constraint) << e.what();
  }
}

TEST(SqliteDatabase, WalModeLetsAReaderRunBesideAWriter) {
  TempDir dir;
  Database writer(dir / "wal.db");
  writer.enable_wal();
  writer.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1)");
  Database reader(dir / "wal.db", OpenOptions{.busy_timeout = 0ms});
  Transaction tx = writer.transaction();
  writer.exec("INSERT INTO t VALUES (2)");
  EXPECT_EQ(count_rows(reader, "t"), 1);  // no busy error: WAL readers see the last commit
  tx.commit();
  // count_rows finishes its statement before returning, so the reader holds no old snapshot and
  // this second count sees the commit.
  EXPECT_EQ(count_rows(reader, "t"), 2);
}

TEST(SqliteDatabase, FailHookStopsChosenStatementsOnly) {
  TempDir dir;
  // The hook is shared by the whole process, so a failed check that leaves the test early must not
  // carry it into later tests.
  FailHookReset reset;
  Database db(dir / "hook.db");
  db.exec("CREATE TABLE t (v)");
  set_fail_hook([](std::string_view sql) { return sql.find("INSERT") != std::string_view::npos; });
  try {
    db.exec("INSERT INTO t VALUES (1)");
    FAIL() << "not injected";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Injected);
    EXPECT_STREQ(e.what(), "injected failure: INSERT INTO t VALUES (1)");
  }
  // prepare() asks the hook as well, so the statement fails before it could run.
  EXPECT_THROW(db.prepare("INSERT INTO t VALUES (2)"), Error);
  EXPECT_EQ(count_rows(db, "t"), 0);
  set_fail_hook({});
  Statement s = db.prepare("INSERT INTO t VALUES (3)");
  set_fail_hook([](std::string_view) { return true; });
  EXPECT_THROW(s.step(), Error);  // the hook is asked again when the statement runs
  set_fail_hook({});
  // The injected failure leaves the prepared statement usable: the same object now inserts its
  // row.
  EXPECT_NO_THROW(s.run());
  EXPECT_EQ(count_rows(db, "t"), 1);
}

}  // namespace
}  // namespace vx::sql::sqlite
