// The source drivers against real servers (scripts/test-services), the SQLite ODBC driver
// standing in for SQL Server's, a closed port for the TDS client, and SQLite files: cell kinds,
// batches, one statement only, read-only sessions, recovery after a failed statement.
#include "platform/sql/client_text.h"
#include "platform/sql/error.h"
#include "platform/sql/mysql_client.h"
#include "platform/sql/odbc_client.h"
#include "platform/sql/pg_client.h"
#include "platform/sql/sqlite_client.h"
#include "platform/sql/tds_client.h"
#include "sql_test_support.h"
#include "support/closed_port.h"
#include "support/odbc_stand_in.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::sql::client {
namespace {

using vx::sql::testing::TempDir;

// A cell copied out of the sink, printed as "kind:value".
std::string show(const Cell& c) {
  // Booleans, integers, dates and timestamps all travel in the integer field, so the prefix is
  // what keeps a date of 19753 apart from the number 19753 in a comparison.
  switch (c.kind) {
    case CellKind::null: return "null";
    case CellKind::boolean: return std::string("bool:") + (c.i ? "true" : "false");
    case CellKind::int64: return "int:" + std::to_string(c.i);
    case CellKind::float64: {
      char buf[64];
      // %g keeps six significant digits, enough for the values used here such as 1500.5; a longer
      // number would be shown rounded.
      std::snprintf(buf, sizeof buf, "%g", c.d);
      return std::string("float:") + buf;
    }
    case CellKind::text: return "text:" + std::string(c.bytes);
    case CellKind::time: return "time:" + std::string(c.bytes);
    case CellKind::bytes: {
      std::string hex;
      // The bytes are read as unsigned because a negative char would be widened with its sign and
      // print as more than two hex digits.
      for (unsigned char b : c.bytes) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
      }
      return "bytes:" + hex;
    }
    case CellKind::date: return "date:" + std::to_string(c.i);
    case CellKind::timestamp: return "ts:" + std::to_string(c.i);
  }
  return "?";
}

// Gathers rows as printed text, so expectations can be plain string vectors. The rows pile up over
// successive fetches into the same sink.
struct Collect final : RowSink {
  std::vector<std::vector<std::string>> rows;
  void cell(std::size_t column, const Cell& v) override {
    // Column 0 opens a new row. This relies on cells arriving row by row from the first column; a
    // later column arriving first would find no row to append to.
    if (column == 0) rows.emplace_back();
    rows.back().push_back(show(v));
  }
};

// Runs a statement and drains it in batches of up to 100 until a fetch returns 0. An error may
// surface in the execute or in a fetch, so tests expecting a refusal can use this to cover both.
std::vector<std::vector<std::string>> all_rows(Connection& c, const std::string& sql) {
  c.execute(sql);
  Collect sink;
  while (c.fetch_many(100, sink) > 0) {
  }
  return sink.rows;
}

// Prints an empty cell of each column's kind and keeps four characters, so int64 gives "int:",
// float64 gives "floa" and a timestamp, printed as "ts:0", stays whole. It needs a statement to
// have been executed first.
std::string kinds(const Connection& c) {
  std::string out;
  for (const auto& col : c.columns()) out += (out.empty() ? "" : ",") + std::string(show(Cell{col.kind}).substr(0, 4));
  return out;
}

const std::int64_t kJan31 = detail::days_from_civil(2024, 1, 31);
// Microseconds since the epoch for 10:00 on that day: day 19753 gives 1706659200 seconds, plus
// 36000, times a million.
const std::int64_t kJan31Ten = (kJan31 * 86400 + 10 * 3600) * 1000000LL;

PgParams pg_params(const vx::testing::ServerLogin& s) {
  PgParams p;
  p.host = s.host;
  p.port = s.port;
  p.user = s.user;
  p.password = s.password;
  p.dbname = s.database;
  return p;
}

MysqlParams my_params(const vx::testing::ServerLogin& s) {
  MysqlParams p;
  p.host = s.host;
  // The login carries the port as text, which the PostgreSQL parameters take as it is; here it
  // must be numeric, since std::stoi throws otherwise.
  p.port = static_cast<unsigned>(std::stoi(s.port));
  p.user = s.user;
  p.password = s.password;
  p.database = s.database;
  return p;
}

using vx::test_support::closed_port;

TEST(PgClient, CellsCarryTheColumnTypes) {
  const auto server = vx::testing::test_server("PG");
  ASSERT_TRUE(server) << vx::testing::missing_server_message("PG");
  auto c = pg_connect(pg_params(*server));
  const auto rows = all_rows(*c, "SELECT id, name, credit_limit, created_at, signed_up, wakes_at, avatar, active, "
                                 "'2024-01-31 13:00:00+03'::timestamptz AS zoned FROM customers ORDER BY id");
  // The zoned and the plain timestamp share one kind; the type name checked next is what still
  // tells them apart.
  EXPECT_EQ(kinds(*c), "int:,text,floa,ts:0,date,time,byte,bool,ts:0");
  EXPECT_EQ(c->columns()[3].type_name, "timestamp without time zone");
  ASSERT_EQ(rows.size(), 3u);
  // The zoned value 13:00+03 is 10:00 UTC, so the last cell equals the created_at cell.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"int:1", "text:Ayşe", "float:1500.5", "ts:" + std::to_string(kJan31Ten),
                                               "date:" + std::to_string(kJan31), "time:07:30:00", "bytes:0102ff",
                                               "bool:true", "ts:" + std::to_string(kJan31Ten)}));
  EXPECT_EQ(rows[1][2], "null");
  EXPECT_EQ(rows[1][5], "time:06:15:00.25");
  EXPECT_EQ(rows[2][7], "null");
}

// Checks that a refused statement neither changes data nor leaves the session stuck in a failed
// transaction.
TEST(PgClient, OneStatementReadOnlyAndRecoveryAfterAFailure) {
  const auto server = vx::testing::test_server("PG");
  ASSERT_TRUE(server) << vx::testing::missing_server_message("PG");
  auto c = pg_connect(pg_params(*server));
  try {
    c->execute("select 1; delete from victim");
    ADD_FAILURE() << "second statement accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::MultipleStatements);
  }
  // All three begin with SELECT but would write or take row locks, so looking at the first word
  // would not be enough to stop them.
  for (const char* write : {"select bump()", "select * from victim for update", "SELECT * INTO victim_copy FROM victim"}) {
    try {
      all_rows(*c, write);
      ADD_FAILURE() << write << " ran";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Other) << e.what();
    }
  }
  // The failed statements were rolled back; the session goes on.
  EXPECT_EQ(all_rows(*c, "select count(*) from victim"), (std::vector<std::vector<std::string>>{{"int:1"}}));
  // SELECT INTO would have created this table, so its absence shows that nothing was left behind.
  EXPECT_EQ(all_rows(*c, "select count(*) from pg_tables where tablename = 'victim_copy'")[0][0], "int:0");
}

TEST(PgClient, RowsComeInBatches) {
  const auto server = vx::testing::test_server("PG");
  ASSERT_TRUE(server) << vx::testing::missing_server_message("PG");
  auto c = pg_connect(pg_params(*server));
  c->execute("select g from generate_series(1, 10) g");
  Collect sink;
  std::vector<std::size_t> sizes;
  while (std::size_t n = c->fetch_many(4, sink)) sizes.push_back(n);
  // The last batch is short and the following call returns 0, which ends the loop above.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));
  EXPECT_EQ(sink.rows.back()[0], "int:10");
  // Batches asked ahead never hand out more than asked, nor lose or reorder a row.
  c->execute("select g from generate_series(1, 10) g");
  Collect mixed;
  std::size_t total = 0;
  // The sizes add up to 24 for 10 rows, so the later calls run past the end and must return 0. A
  // batch may also be smaller than asked, which is why the size is checked as an upper limit and
  // the total separately.
  for (std::size_t want : {2, 1, 5, 5, 1, 7, 3})
    if (std::size_t n = c->fetch_many(want, mixed)) {
      EXPECT_LE(n, want);
      total += n;
    }
  EXPECT_EQ(total, 10u);
  for (std::size_t i = 0; i < mixed.rows.size(); ++i) EXPECT_EQ(mixed.rows[i][0], "int:" + std::to_string(i + 1));
  // A statement after another discards what was left unread.
  c->execute("select g from generate_series(1, 5) g");
  c->execute("select 'x' as a");
  Collect again;
  // Ten rows are asked for and one comes back, so none of the five unread rows of the earlier
  // statement leaked into this result.
  EXPECT_EQ(c->fetch_many(10, again), 1u);
  c->close();
  // Closing twice is allowed, but a closed connection refuses to execute.
  c->close();
  EXPECT_THROW(c->execute("select 1"), Error);
}

TEST(PgClient, ConnectionFailuresSayWhy) {
  PgParams p;
  p.host = "127.0.0.1";
  p.port = std::to_string(closed_port());
  p.dbname = "x";
  try {
    pg_connect(p);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Connection);
    // The message has to name the host, so a user can see which address failed.
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
}

TEST(MysqlClient, CellsCarryTheColumnTypes) {
  const auto server = vx::testing::test_server("MARIADB");
  ASSERT_TRUE(server) << vx::testing::missing_server_message("MARIADB");
  auto c = mysql_connect(my_params(*server));
  const auto rows = all_rows(*c, "SELECT id, name, credit_limit, created_at, signed_up, wakes_at, avatar FROM customers ORDER BY id");
  EXPECT_EQ(kinds(*c), "int:,text,floa,ts:0,date,time,byte");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"int:1", "text:Ayşe", "float:1500.5", "ts:" + std::to_string(kJan31Ten),
                                               "date:" + std::to_string(kJan31), "time:07:30:00", "bytes:0102ff"}));
  EXPECT_EQ(rows[1][3], "null");
  // The fraction of half a second is kept as 500000 microseconds on top of the whole seconds.
  EXPECT_EQ(rows[2][3], "ts:" + std::to_string((detail::days_from_civil(2023, 12, 1) * 86400 + 8 * 3600 + 9 * 60 + 10) * 1000000LL + 500000));
}

TEST(MysqlClient, OneStatementReadOnlyAndRecoveryAfterAFailure) {
  const auto server = vx::testing::test_server("MARIADB");
  ASSERT_TRUE(server) << vx::testing::missing_server_message("MARIADB");
  auto c = mysql_connect(my_params(*server));
  try {
    c->execute("select 1; delete from victim");
    ADD_FAILURE() << "second statement accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::MultipleStatements);
  }
  try {
    // The statement is a plain SELECT, so the refusal has to come from the read-only session; the
    // message is matched on the server's wording.
    all_rows(*c, "select bump()");
    ADD_FAILURE() << "a writing function ran";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("READ ONLY"), std::string::npos) << e.what();
  }
  EXPECT_EQ(all_rows(*c, "select count(*) from victim"), (std::vector<std::vector<std::string>>{{"int:1"}}));
}

TEST(MysqlClient, LocalhostMeansTheGivenPortNotTheDefaultSocket) {
  const auto server = vx::testing::test_server("MARIADB");
  ASSERT_TRUE(server) << vx::testing::missing_server_message("MARIADB");
  MysqlParams p = my_params(*server);
  // MySQL client libraries on Unix take this name to mean the default socket file, which could
  // reach another server on the same machine or none. Asking the server for its port shows which
  // one answered.
  p.host = "localhost";
  auto c = mysql_connect(p);
  EXPECT_EQ(all_rows(*c, "select @@port")[0][0], "int:" + server->port);
}

TEST(MysqlClient, RequiredTlsAndTheUnixSocket) {
  const auto server = vx::testing::test_server("MARIADB");
  ASSERT_TRUE(server) << vx::testing::missing_server_message("MARIADB");
  // The test server offers no TLS: a session that requires it must not go on in the clear.
  MysqlParams tls = my_params(*server);
  tls.require_tls = true;
  try {
    mysql_connect(tls);
    ADD_FAILURE() << "connected without TLS";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Connection);
    EXPECT_NE(std::string(e.what()).find("SSL is required"), std::string::npos) << e.what();
  }
  ASSERT_FALSE(server->socket.empty());
  MysqlParams sock = my_params(*server);
  sock.unix_socket = server->socket;
  // Host and port are made unusable on purpose: the connection can succeed only if the socket path
  // takes precedence over both.
  sock.host = "no-such-host.invalid";
  sock.port = 1;
  auto c = mysql_connect(sock);
  EXPECT_EQ(all_rows(*c, "select @@port")[0][0], "int:" + server->port);
}

TEST(MysqlClient, AbandoningALargeResultClosesAtOnce) {
  const auto server = vx::testing::test_server("MARIADB");
  ASSERT_TRUE(server) << vx::testing::missing_server_message("MARIADB");
  auto c = mysql_connect(my_params(*server));
  // A MariaDB sequence table, which yields two million rows without any stored data, so nearly all
  // of the result is still unread when the connection closes.
  c->execute("select seq from seq_1_to_2000000");
  Collect sink;
  EXPECT_EQ(c->fetch_many(3, sink), 3u);
  EXPECT_EQ(sink.rows[2][0], "int:3");
  c->close();  // must not read the remaining rows first
}

TEST(OdbcClient, StandInDriverReadsAndRollsBack) {
  TempDir dir;
  vx::testing::register_odbc_stand_in(dir / "odbc", "ODBC Driver 17 for SQL Server");
  const std::string file = dir / "source.db";
  {
    // The inner scope closes this handle before the ODBC driver opens the same file.
    sqlite::Database db(file);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount REAL, raw BLOB); "
            "INSERT INTO t VALUES (1, 'a;b', 2.5, x'00ff'), (2, NULL, NULL, NULL)");
  }
  // The path goes through the quoting helper because a semicolon in it would otherwise end the
  // attribute.
  auto c = odbc_connect("DRIVER={ODBC Driver 17 for SQL Server};DATABASE=" + odbc_attribute_value(file) + ";");
  const auto rows = all_rows(*c, "select id, name, amount, raw from t order by id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "int:1");
  EXPECT_EQ(rows[0][1], "text:a;b");
  EXPECT_EQ(rows[0][2], "float:2.5");
  EXPECT_EQ(rows[0][3], "bytes:00ff");
  EXPECT_EQ(rows[1], (std::vector<std::string>{"int:2", "null", "null", "null"}));
  EXPECT_THROW(c->execute("select 1; delete from t"), Error);
  // Autocommit is off: what a statement changes is rolled back at close.
  c->execute("delete from t");
  c->close();
  // Reads the file through a separate handle after the close, so the count of 2 reflects what was
  // really stored, not the view of the deleting session.
  sqlite::Database check(file);
  auto st = check.prepare("select count(*) from t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_int64(0), 2);
}

TEST(OdbcClient, AttributeValuesAreBraceQuotedWhenNeeded) {
  EXPECT_EQ(odbc_attribute_value("plain"), "plain");
  EXPECT_EQ(odbc_attribute_value("a;b"), "{a;b}");
  // Inside braces a closing brace is doubled and an opening one is left alone, so x}y{ becomes
  // x}}y{ and is then wrapped.
  EXPECT_EQ(odbc_attribute_value("x}y{"), "{x}}y{}");
  // A leading space forces the quoting too, while the empty value stays bare.
  EXPECT_EQ(odbc_attribute_value(" pad"), "{ pad}");
  EXPECT_EQ(odbc_attribute_value(""), "");
}

TEST(TdsClient, ClosedPortFailsWithTheLibrarysMessage) {
  TdsParams p;
  p.server = "127.0.0.1";
  p.port = closed_port();
  p.user = "sa";
  p.password = "x";
  try {
    tds_connect(p);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Connection);
    // The wording belongs to the TDS library, so the test asks only that some message arrives.
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST(SqliteClient, EachCellKeepsItsStorageClassAndReadOnlyFilesRefuseWrites) {
  TempDir dir;
  const auto file = dir / "s.db";
  {
    sqlite::Database db(file);
    // The column has no declared type, so SQLite converts nothing on insert and each row keeps its
    // own storage class. Kinds therefore have to be decided per cell, not per column.
    db.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1), (2.5), ('x'), (x'01'), (NULL)");
  }
  sqlite::OpenOptions ro;
  ro.mode = sqlite::OpenMode::ReadOnly;
  auto c = sqlite_connection(sqlite::Database(file, ro));
  EXPECT_EQ(all_rows(*c, "select v from t order by rowid"),
            (std::vector<std::vector<std::string>>{{"int:1"}, {"float:2.5"}, {"text:x"}, {"bytes:01"}, {"null"}}));
  EXPECT_THROW(c->execute("select 1; select 2"), Error);
  EXPECT_THROW(c->execute("delete from t"), Error);
  // Opening read-only does not create a missing file, so the constructor throws.
  EXPECT_THROW(sqlite::Database(dir / "absent.db", ro), Error);
}

// Files whose writer declares its types (the upload cache): texts of DATE and TIMESTAMP columns
// in the ISO form arrive as dates and timestamps when asked; anything else stays as it is.
TEST(SqliteClient, DeclaredDateColumnsGiveDatesWhenAsked) {
  TempDir dir;
  const auto file = dir / "d.db";
  {
    sqlite::Database db(file);
    // Columns x and w are the controls: a TEXT column and one declared DATETIME hold date-like
    // texts that must stay texts even with the option on.
    db.exec("CREATE TABLE t (d DATE, s TIMESTAMP, x TEXT, w DATETIME);"
            "INSERT INTO t VALUES ('2024-01-31 00:00:00', '2024-01-31 10:00:00', '2024-01-31', '2024-01-31'),"
            "('2024-01-31', '2024-01-31', 'x', 'y'), ('31.01.2024', 'kein', NULL, NULL), (NULL, 5, NULL, NULL)");
  }
  constexpr std::int64_t kDay = 19753;  // 2024-01-31
  constexpr std::int64_t kMicrosPerDay = 86400000000;
  auto dated = sqlite_connection(sqlite::Database(file), {.declared_dates = true});
  // In the DATE column a text with a midnight time still gives the day, and in the TIMESTAMP
  // column a bare day means midnight. A German-style date, a word and the integer 5 do not have
  // the ISO form and keep their own kind.
  EXPECT_EQ(all_rows(*dated, "select d, s, x, w from t order by rowid"),
            (std::vector<std::vector<std::string>>{
                {"date:" + std::to_string(kDay), "ts:" + std::to_string(kDay * kMicrosPerDay + 36000000000), "text:2024-01-31",
                 "text:2024-01-31"},
                {"date:" + std::to_string(kDay), "ts:" + std::to_string(kDay * kMicrosPerDay), "text:x", "text:y"},
                {"text:31.01.2024", "text:kein", "null", "null"},
                {"null", "int:5", "null", "null"}}));
  // Without the option the same cell comes back as the stored text, time part included.
  auto plain = sqlite_connection(sqlite::Database(file));
  EXPECT_EQ(all_rows(*plain, "select d from t order by rowid").front().front(), "text:2024-01-31 00:00:00");
}

}  // namespace
}  // namespace vx::sql::client
