// DuckDB database and connection: options, prepared statements, errors, fault injection,
// interrupts, read-only opening and readers beside writers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/duckdb_prepared.h"
#include "platform/sql/duckdb_transaction.h"
#include "platform/sql/error.h"
#include "sql_test_support.h"

namespace vx::sql::duckdb {
namespace {

using vx::sql::testing::FailHookReset;
using vx::sql::testing::TempDir;
using namespace std::chrono_literals;

Options with_threads(unsigned n) {
  Options o;
  o.threads = n;
  return o;
}

Options with_setting(const char* name, const char* value) {
  Options o;
  o.settings.emplace_back(name, value);
  return o;
}

Options read_only() {
  Options o;
  o.read_only = true;
  return o;
}

std::int64_t scalar_int(Connection& con, std::string_view sql) {
  auto cols = con.query(sql).fetch_all();
  EXPECT_EQ(cols.at(0).size(), 1u);
  return cols.at(0).ints.at(0);
}

std::string scalar_text(Connection& con, std::string_view sql) {
  auto cols = con.query(sql).fetch_all();
  EXPECT_EQ(cols.at(0).size(), 1u);
  return cols.at(0).texts.at(0);
}

TEST(DuckdbDatabase, ExtensionsAreNeverInstalledOrLoadedAutomatically) {
  Database db = Database::in_memory(with_threads(2));
  Connection con(db);
  EXPECT_EQ(scalar_text(con, "SELECT current_setting('autoinstall_known_extensions')::VARCHAR"), "false");
  EXPECT_EQ(scalar_text(con, "SELECT current_setting('autoload_known_extensions')::VARCHAR"), "false");
  EXPECT_EQ(scalar_int(con, "SELECT current_setting('threads')::BIGINT"), 2);

  EXPECT_THROW(Database::in_memory(with_setting("AutoLoad_Known_Extensions", "true")), Error);
  EXPECT_THROW(Database::in_memory(with_setting("no_such_option", "1")), Error);
  Database limited = Database::in_memory(with_setting("memory_limit", "500MB"));
  Connection c2(limited);
  EXPECT_EQ(scalar_text(c2, "SELECT current_setting('memory_limit')"), "476.8 MiB");
}

TEST(DuckdbConnection, ErrorsCarryDuckdbsMessage) {
  Database db = Database::in_memory();
  Connection con(db);
  try {
    con.query("SELECT * FROM no_such_table");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Table with name no_such_table does not exist"), std::string::npos) << e.what();
    EXPECT_EQ(e.code(), DUCKDB_ERROR_CATALOG);
  }
  try {
    con.prepare("SELEC 1");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
  }
  con.execute("CREATE TABLE u (k INTEGER PRIMARY KEY)");
  con.execute("INSERT INTO u VALUES (1)");
  try {
    con.execute("INSERT INTO u VALUES (1)");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Constraint) << e.what();
  }
}

TEST(DuckdbPreparedStatement, EveryValueKindBindsAndReadsBack) {
  Database db = Database::in_memory();
  Connection con(db);
  struct Case {
    Value value;
    const char* type_name;
    const char* text;
  };
  const Case cases[] = {
      {true, "BOOLEAN", "true"},
      {std::int64_t{-42}, "BIGINT", "-42"},
      {2.5, "DOUBLE", "2.5"},
      {std::string("grüße"), "VARCHAR", "grüße"},
      {Blob{std::string("\x01\x00", 2)}, "BLOB", "\\x01\\x00"},
      {Date{19782}, "DATE", "2024-02-29"},
      {Timestamp{1704164645123456}, "TIMESTAMP", "2024-01-02 03:04:05.123456"},
      {Interval{14, 3, 3600000000}, "INTERVAL", "1 year 2 months 3 days 01:00:00"},
  };
  // typeof($1) straight on a parameter trips an internal DuckDB error (which invalidates the
  // database), hence the subquery.
  PreparedStatement s = con.prepare("SELECT typeof(v), CAST(v AS VARCHAR) FROM (SELECT $1 AS v)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_name);
    s.bind(1, c.value);
    auto cols = s.execute().fetch_all();
    EXPECT_EQ(cols[0].texts[0], c.type_name);
    EXPECT_EQ(cols[1].texts[0], c.text);
  }
  EXPECT_EQ(con.query("SELECT CAST($1 AS VARCHAR)", {null}).fetch_all()[0].null_count, 1u);
}

TEST(DuckdbPreparedStatement, ParametersByPositionNameAndList) {
  TempDir dir;
  Database db(dir / "params.duckdb");
  Connection con(db);
  con.execute("CREATE TABLE t (k BIGINT, label VARCHAR)");
  PreparedStatement insert = con.prepare("INSERT INTO t VALUES (?, ?)");
  EXPECT_EQ(insert.parameter_count(), 2u);
  for (std::int64_t k = 1; k <= 3; ++k) {
    insert.bind(1, k).bind(2, "label " + std::to_string(k));
    EXPECT_EQ(insert.execute().rows_changed(), 1u);
  }
  // A text that looks like SQL stays a value.
  con.query("INSERT INTO t VALUES ($1, $2)", {std::int64_t{4}, "x'); DROP TABLE t; --"});
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), 4);

  PreparedStatement named = con.prepare("SELECT label FROM t WHERE k = $key");
  named.bind("key", std::int64_t{2});
  EXPECT_EQ(named.execute().fetch_all()[0].texts.at(0), "label 2");
  named.bind("$key", std::int64_t{4});
  EXPECT_EQ(named.execute().fetch_all()[0].texts.at(0), "x'); DROP TABLE t; --");

  EXPECT_THROW(named.bind("other", null), Error);
  EXPECT_THROW(insert.bind(3, null), Error);
  EXPECT_THROW(insert.bind(0, null), Error);
  EXPECT_THROW(con.query("SELECT $1", {std::int64_t{1}, std::int64_t{2}}), Error);
  EXPECT_THROW(insert.bind(2, std::string("\xff\xfe")), Error);  // not UTF-8
}

TEST(DuckdbConnection, FailHookMakesChosenStatementsThrow) {
  FailHookReset reset;
  Database db = Database::in_memory();
  Connection con(db);
  con.execute("CREATE TABLE t (v INTEGER)");
  PreparedStatement later = con.prepare("INSERT INTO t VALUES (1)");

  set_fail_hook([](std::string_view sql) { return sql.starts_with("INSERT"); });
  try {
    con.execute("INSERT INTO t VALUES (2)");
    FAIL() << "not injected";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Injected);
    EXPECT_STREQ(e.what(), "injected failure: INSERT INTO t VALUES (2)");
  }
  EXPECT_THROW(con.prepare("INSERT INTO t VALUES (3)"), Error);
  EXPECT_THROW(later.execute(), Error);
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), 0);  // other statements still run

  set_fail_hook({});
  later.execute();
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), 1);
}

TEST(DuckdbConnection, TransactionRollsBackWhenUnwound) {
  FailHookReset reset;
  Database db = Database::in_memory();
  Connection con(db);
  con.execute("CREATE TABLE t (v INTEGER)");
  try {
    Transaction tx = con.transaction();
    con.execute("INSERT INTO t VALUES (1)");
    throw std::runtime_error("half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), 0);

  // A commit that fails (here by injection) leaves nothing behind either.
  {
    Transaction tx = con.transaction();
    con.execute("INSERT INTO t VALUES (1)");
    set_fail_hook([](std::string_view sql) { return sql == "COMMIT"; });
    EXPECT_THROW(tx.commit(), Error);
    set_fail_hook({});
  }
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), 0);

  Transaction tx = con.transaction();
  con.execute("INSERT INTO t VALUES (2)");
  tx.commit();
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), 1);
}

TEST(DuckdbConnection, LongQueryReportsProgressAndStopsWhenInterrupted) {
  Database db = Database::in_memory(with_threads(2));
  Connection con(db);
  con.execute("CREATE TABLE big AS SELECT range AS x FROM range(5000000)");
  EXPECT_FALSE(con.progress().has_value());
  // Off until asked for: tracking costs every statement.
  EXPECT_EQ(scalar_text(con, "SELECT current_setting('enable_progress_bar')::VARCHAR"), "false");
  con.track_progress();

  std::atomic<bool> done{false};
  std::optional<Error> failure;
  std::thread worker([&] {
    try {
      // Minutes of work unless interrupted.
      con.query("SELECT count(*) FROM big a, big b WHERE (a.x + b.x) % 1000003 = 7");
    } catch (const Error& e) {
      failure = e;
    }
    done = true;
  });
  std::optional<Progress> seen;
  while (!done) {
    if (!seen) seen = con.progress();
    if (seen) con.interrupt();
    std::this_thread::sleep_for(5ms);
  }
  worker.join();
  ASSERT_TRUE(failure.has_value()) << "the query was not interrupted";
  EXPECT_TRUE(failure->is_interrupted()) << failure->what();
  ASSERT_TRUE(seen.has_value());
  EXPECT_GE(seen->percentage, 0.0);
  EXPECT_LE(seen->percentage, 100.0);
  // The connection stays usable.
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM big"), 5000000);
}

TEST(DuckdbDatabase, ReadOnlyOpeningRefusesWrites) {
  TempDir dir;
  auto path = dir / "ro.duckdb";
  {
    Database db(path);
    Connection con(db);
    con.execute("CREATE TABLE t AS SELECT * FROM range(10)");
  }
  Database ro(path, read_only());
  EXPECT_TRUE(ro.read_only());
  Connection con(ro);
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), 10);
  for (const char* write : {"INSERT INTO t VALUES (11)", "CREATE TABLE u (v INTEGER)", "DROP TABLE t"}) {
    SCOPED_TRACE(write);
    try {
      con.execute(write);
      FAIL() << "write accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ReadOnly) << e.what();
    }
  }
  EXPECT_THROW(Database(dir / "missing.duckdb", read_only()), Error);
}

TEST(DuckdbConnection, ReadersSeeOnlyCommittedSnapshotsWhileAnotherConnectionWrites) {
  TempDir dir;
  Database db(dir / "mvcc.duckdb");
  Connection writer(db);
  Connection reader(db);
  writer.execute("CREATE TABLE t (batch INTEGER, v INTEGER)");
  {
    Transaction tx = writer.transaction();
    writer.execute("INSERT INTO t SELECT 0, range FROM range(100)");
    EXPECT_EQ(scalar_int(reader, "SELECT count(*) FROM t"), 0);
    tx.commit();
  }
  EXPECT_EQ(scalar_int(reader, "SELECT count(*) FROM t"), 100);
  {
    Transaction snapshot = reader.transaction();
    EXPECT_EQ(scalar_int(reader, "SELECT count(*) FROM t"), 100);
    writer.execute("INSERT INTO t SELECT 1, range FROM range(100)");
    EXPECT_EQ(scalar_int(reader, "SELECT count(*) FROM t"), 100);  // its snapshot is kept
    snapshot.commit();
  }
  EXPECT_EQ(scalar_int(reader, "SELECT count(*) FROM t"), 200);

  // A writer thread commits batches of 100 rows; reader threads only ever see whole batches.
  std::atomic<bool> stop{false};
  std::thread writing([&] {
    for (int batch = 2; batch < 40; ++batch) {
      Transaction tx = writer.transaction();
      writer.query("INSERT INTO t SELECT $1, range FROM range(100)", {std::int64_t{batch}});
      tx.commit();
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> torn{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      Connection con(db);
      std::int64_t last = 0;
      while (!stop) {
        std::int64_t n = scalar_int(con, "SELECT count(*) FROM t");
        if (n % 100 != 0 || n < last) ++torn;
        last = n;
      }
    });
  }
  writing.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(scalar_int(reader, "SELECT count(*) FROM t"), 4000);
}

TEST(DuckdbConnection, ConnectionKeepsItsDatabaseOpen) {
  std::optional<Connection> con;
  {
    Database db = Database::in_memory();
    con.emplace(db);
    con->execute("CREATE TABLE t AS SELECT 7 AS v");
  }
  EXPECT_EQ(scalar_int(*con, "SELECT v FROM t"), 7);
}

// A connection closes when its last holder lets it go, and nothing of that close may end the
// process: a close that throws, or a transaction still held that the engine cannot roll back
// (its own close would roll it back again and throw from a destructor), leaves the connection set
// aside unclosed and its database no longer usable; a transaction whose rollback failed once but
// goes at the close closes as usual.
TEST(DuckdbConnection, ACloseThatWouldThrowSetsTheConnectionAsideAndTheProcessGoesOn) {
  FailHookReset reset;
  struct Case {
    const char* name;
    bool in_transaction;  // an open transaction with a row in it when the holders let go
    int failed_rollbacks;  // how many ROLLBACKs fail, the transaction's own first
    bool close_throws;
    bool set_aside;
  } cases[] = {
      {"a close that throws", false, 0, true, true},
      {"a rollback that fails at the transaction's end and again at the close", true, 2, false, true},
      {"a rollback that fails at the transaction's end and goes at the close", true, 1, false, false},
      {"a close after a transaction rolled back", true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Database db(dir.path / "t.duckdb");
    std::atomic<int> rollbacks{0}, closes{0};
    {
      Connection con(db);
      con.execute("CREATE TABLE t (v INTEGER)");
      set_fail_hook([&](std::string_view sql) {
        if (sql == "ROLLBACK") return ++rollbacks <= c.failed_rollbacks;
        if (sql == kCloseHookText) return ++closes, c.close_throws;
        return false;
      });
      if (c.in_transaction) {
        Transaction tx = con.transaction();
        con.execute("INSERT INTO t VALUES (1)");
      }
      const std::size_t before = connections_set_aside();
      Connection other(db);
      other.execute("SELECT 1");
      con = std::move(other);  // the first connection's last holder lets it go
      EXPECT_EQ(connections_set_aside() - before, c.set_aside ? 1u : 0u);
      EXPECT_EQ(db.usable(), !c.set_aside);
      // The engine's own close was asked for only where no transaction stood in its way.
      EXPECT_EQ(closes.load(), c.in_transaction && c.set_aside ? 0 : 1);
      set_fail_hook({});
      // The other connections of the database go on.
      EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), 0);
    }
  }
}

// A statement that runs out of the engine's memory while another thread's statement holds much of
// it waits for that statement to end and runs again; alone, or inside a transaction, its failure
// stands.
TEST(DuckdbConnection, AStatementShortOfMemoryWaitsForAnotherThreadsStatementAndRunsAgain) {
  Options options;
  options.threads = 1;
  options.settings = {{"memory_limit", "64MiB"}, {"temp_directory", ""}};
  Database db = Database::in_memory(options);
  // Holds about 30 MiB for as long as it runs.
  const char* holding_sql =
      "SELECT count(*) FROM (SELECT DISTINCT md5(CAST(range AS VARCHAR)) AS h FROM range(500000)) a, range(100000000) b";
  const char* needy_sql = "SELECT count(*) FROM (SELECT md5(CAST(range AS VARCHAR)) AS h FROM range(600000) ORDER BY h)";
  Connection needy(db);
  EXPECT_EQ(scalar_int(needy, needy_sql), 600000);
  try {
    needy.query("SELECT count(*) FROM (SELECT md5(CAST(range AS VARCHAR)) AS h FROM range(3000000) ORDER BY h)");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), DUCKDB_ERROR_OUT_OF_MEMORY) << e.what();
  }

  Connection holder(db);
  std::atomic<bool> holder_ended = false;
  const auto run_holder = [&] {
    try {
      holder.query(holding_sql);
    } catch (const Error&) {
    }
    holder_ended = true;
  };
  std::thread other(run_holder);
  {
    // The other statement holds its memory once the engine's use stops growing past ~20 MiB; on a
    // busy machine that may take a while, and a statement started before would compete with it.
    Connection probe(db);
    const auto in_use = [&] {
      return scalar_int(probe, "SELECT CAST(sum(memory_usage_bytes) AS BIGINT) FROM duckdb_memory()");
    };
    std::int64_t before = 0;
    while (!holder_ended) {
      const std::int64_t now = in_use();
      if (now >= (20 << 20) && now - before < (1 << 20)) break;
      before = now;
      std::this_thread::sleep_for(200ms);
    }
  }
  {
    // Inside a transaction the failure stands at once.
    Transaction tx = needy.transaction();
    EXPECT_THROW(needy.query(needy_sql), Error);
  }
  EXPECT_FALSE(holder_ended) << "the holding statement ended on its own";
  std::atomic<bool> interrupted = false;
  std::thread stopper([&] {
    std::this_thread::sleep_for(3s);
    interrupted = true;
    holder.interrupt();
  });
  try {
    EXPECT_EQ(scalar_int(needy, needy_sql), 600000);
    EXPECT_TRUE(interrupted) << "answered while the other statement still held the memory";
  } catch (const Error& e) {
    ADD_FAILURE() << "did not wait for the other statement: " << e.what();
  }
  stopper.join();
  other.join();
}

// One row whose value comes only once the test lets it: a statement reading it runs until then.
class GatedSource : public TableSource {
 public:
  GatedSource(std::atomic<bool>& entered, std::atomic<bool>& open) : entered_(entered), open_(open) {}
  std::vector<SourceColumn> columns() const override { return {{"v", Type::BigInt}}; }
  std::size_t row_count() const override { return 1; }
  void fill(TableChunk& chunk, std::size_t, std::size_t) const override {
    entered_ = true;
    while (!open_) std::this_thread::sleep_for(1ms);
    chunk.values<std::int64_t>(0)[0] = 1;
  }

 private:
  std::atomic<bool>& entered_;
  std::atomic<bool>& open_;
};

// One text of `bytes` characters.
class LargeTextSource : public TableSource {
 public:
  explicit LargeTextSource(std::size_t bytes) : text_(bytes, 'x') {}
  std::vector<SourceColumn> columns() const override { return {{"w", Type::Varchar}}; }
  std::size_t row_count() const override { return 1; }
  void fill(TableChunk& chunk, std::size_t, std::size_t) const override { chunk.set_text(0, 0, text_); }

 private:
  std::string text_;
};

// A unit of work that fails for the engine's memory while another thread's statement runs is
// undone whole and runs again once that statement has ended; one that fails so alone, or fails
// for another cause, fails at once. The engine's own out-of-memory error, and the one it passes
// on from filling a registered source, both read as out of memory.
TEST(DuckdbConnection, AUnitShortOfMemoryBesideAnotherThreadsStatementIsUndoneAndRunsAgainOnceItEnds) {
  Database db = Database::in_memory(with_threads(1));
  Connection con(db);
  con.execute("CREATE TABLE t (v BIGINT)");
  const Error short_of_memory("Out of Memory Error: failed to pin block of size 256.0 KiB (16.0 MiB/16.0 MiB used)",
                              ErrorKind::OutOfMemory);
  // Ten rows in a transaction of its own, then the failure `fail` gives on the run it names,
  // before the commit or (`after_commit`) after it.
  std::atomic<int> runs = 0;
  const auto unit = [&](const std::function<void(int)>& fail, bool after_commit) {
    return [&, fail, after_commit] {
      Transaction tx = con.transaction();
      con.execute("INSERT INTO t SELECT range FROM range(10)");
      if (!after_commit) fail(++runs);
      tx.commit();
      if (after_commit) fail(++runs);
    };
  };
  struct Case {
    const char* name;
    bool beside;        // another thread's statement runs
    bool memory;        // the first run fails for memory (else for another cause)
    bool after_commit;  // ... once its commit has begun
    int runs;
    std::int64_t rows;
  } cases[] = {
      {"short of memory beside another statement", true, true, false, 2, 10},
      {"short of memory alone", false, true, false, 1, 0},
      {"another failure beside another statement", true, false, false, 1, 0},
      {"short of memory once its commit began", true, true, true, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    con.execute("DELETE FROM t");
    runs = 0;
    std::atomic<bool> entered = false, open = !c.beside;
    Connection other(db);
    auto registration = other.register_source("gated", std::make_shared<GatedSource>(entered, open));
    std::thread reader;
    if (c.beside) {
      reader = std::thread([&] { scalar_int(other, "SELECT count(*) FROM gated"); });
      while (!entered) std::this_thread::sleep_for(1ms);
    }
    // Lets the other statement end once the first run has failed.
    std::thread opener([&] {
      while (runs < 1) std::this_thread::sleep_for(1ms);
      open = true;
    });
    bool open_at_second_run = false;
    const auto fail = [&](int run) {
      if (run == 2) open_at_second_run = open;
      if (run > 1) return;
      if (c.memory) throw short_of_memory;
      throw Error("Binder Error: no such column");
    };
    try {
      con.run_again_short_of_memory(unit(fail, c.after_commit));
      EXPECT_EQ(c.runs, 2) << "it did not fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.memory ? ErrorKind::OutOfMemory : ErrorKind::Other);
    }
    opener.join();
    if (reader.joinable()) reader.join();
    EXPECT_EQ(runs, c.runs);
    if (c.runs > 1) EXPECT_TRUE(open_at_second_run) << "ran again while the other statement still ran";
    EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM t"), c.rows) << "a failed run was not undone whole";
  }

  // The engine's errors for want of memory: its own, and one met while filling a source.
  Options small;
  small.threads = 1;
  small.settings = {{"memory_limit", "16MiB"}, {"temp_directory", ""}};
  Database tight = Database::in_memory(small);
  Connection needy(tight);
  auto large = needy.register_source("large", std::make_shared<LargeTextSource>(32u << 20));
  const char* too_large = "SELECT count(*) FROM (SELECT md5(CAST(range AS VARCHAR)) AS h FROM range(3000000) ORDER BY h)";
  for (const char* sql : {too_large, "CREATE TABLE w AS SELECT * FROM large"}) {
    SCOPED_TRACE(sql);
    try {
      needy.execute(sql);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::OutOfMemory) << e.what();
      EXPECT_EQ(bound_ran_out(std::make_exception_ptr(e)), EngineBound::memory) << e.what();
    }
  }
  // A unit that catches its statement's failure for memory and then meets the aborted
  // transaction fails for the memory it met.
  try {
    needy.run_again_short_of_memory([&] {
      Transaction tx = needy.transaction();
      try {
        needy.execute(too_large);
      } catch (const Error&) {
      }
      needy.execute("SELECT 1");
      tx.commit();
    });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::OutOfMemory) << e.what();
    EXPECT_NE(std::string(e.what()).find("Out of Memory"), std::string::npos) << e.what();
  }
}

// A thread has the database to itself only while nothing else runs on it (no statement, streamed
// result or open transaction of another thread), and a statement that begins meanwhile waits
// until it lets go: run at a memory limit lowered for that moment, it would fail.
TEST(DuckdbConnection, AStatementWaitsWhileAnotherThreadHasTheDatabaseToItself) {
  Options options;
  options.settings = {{"memory_limit", "64MiB"}, {"temp_directory", ""}};
  Database db = Database::in_memory(options);
  Connection other(db);
  {
    Result rows = other.prepare("SELECT * FROM range(10000000)").execute_streaming();
    ASSERT_TRUE(rows.next_chunk().has_value());
    EXPECT_FALSE(db.run_alone(0ms, [] {})) << "beside a streamed result";
  }
  {
    Transaction tx = other.transaction();
    EXPECT_FALSE(db.run_alone(0ms, [] {})) << "beside an open transaction";
  }

  // Holds some 20 MiB while it sorts.
  const char* needy_sql = "SELECT count(*) FROM (SELECT md5(CAST(range AS VARCHAR)) AS h FROM range(300000) ORDER BY h)";
  std::atomic<bool> asked = false, answered = false;
  bool answered_while_alone = true;
  std::thread asking;
  const bool ran = db.run_alone(0ms, [&] {
    Connection mine(db);
    mine.query("SET memory_limit = '1MiB'");
    asking = std::thread([&] {
      asked = true;
      try {
        EXPECT_EQ(scalar_int(other, needy_sql), 300000);
      } catch (const Error& e) {
        ADD_FAILURE() << "ran while the limit was lowered: " << e.what();
      }
      answered = true;
    });
    while (!asked) std::this_thread::yield();
    // Time for the statement to reach the engine, were it let in (no figure is checked).
    std::this_thread::sleep_for(200ms);
    answered_while_alone = answered;
    mine.query("SET memory_limit = '64MiB'");
  });
  asking.join();
  EXPECT_TRUE(ran) << "nothing else ran";
  EXPECT_FALSE(answered_while_alone);
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace vx::sql::duckdb
