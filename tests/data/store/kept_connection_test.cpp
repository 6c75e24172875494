// What the store keeps between requests: engine connections with their settings, prepared read
// statements and table schemas. Each is checked against a table that changes underneath.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "json_shorthand.h"
#include "platform/frame/records.h"
#include "platform/sql/error.h"
#include "store_test_support.h"

namespace vx::store::testing {
namespace {

using json::Json;

Json J(const char* text) { return Json::parse(text); }

// Counts the statement texts that pass the fail hook (each prepare and each execution).
class StatementCounter {
 public:
  StatementCounter() {
    sql::set_fail_hook([this](std::string_view sql) {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(sql);
      return false;
    });
  }
  ~StatementCounter() { sql::set_fail_hook({}); }
  int count(std::string_view prefix) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const std::string& s : seen_) n += s.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

GroupedMetricsQuery sum_by(const char* dimension, const char* metric) {
  return {.dimensions = Json::array({{{"column", dimension}}}),
          .metrics = Json::array({{{"column", metric}, {"agg", "sum"}, {"alias", "total"}}}),
          .filters = Json::object({{"region", Json::array({"Ege", "Marmara", "İç Anadolu"})}}),
          .drill_filters = nullptr,
          .order_by = Json::array({{{"key", dimension}}}),
          .limit = nullptr};
}

Json rows_of(const frame::Frame& df) { return frame::to_records(df); }
Json rows_of(sql::duckdb::Result result) { return frame::to_records(result_to_frame(result)); }

TEST(StoreThreadsSetting, WholeNumbersFromOneTo256ElseTwo) {
  const struct {
    const char* value;
    int threads;
  } cases[] = {{nullptr, 2}, {"", 2}, {"1", 1}, {" 8 ", 8}, {"256", 256}, {"0", 2},
               {"257", 2},   {"-3", 2}, {"4x", 2}, {"1e2", 2}, {"3.0", 2}, {"99999999999999999999", 2}};
  for (const auto& c : cases) {
    if (c.value) ::setenv("VEXORANT_STORE_THREADS", c.value, 1);
    else ::unsetenv("VEXORANT_STORE_THREADS");
    EXPECT_EQ(store_threads(), c.threads) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("VEXORANT_STORE_THREADS");
}

TEST_F(StoreTest, EngineConnectionsAreConfiguredOnceAndKeptAcrossRequests) {
  ::setenv("VEXORANT_STORE_THREADS", "3", 1);
  StatementCounter statements;
  for (int request = 0; request < 5; ++request) {
    auto conn = get_connection();
    EXPECT_EQ(read("SELECT current_setting('threads') AS t").column("t").ints().at(0), 3);
    close_thread_connection();  // the end of a request
    EXPECT_TRUE(conn->closed());
  }
  EXPECT_EQ(statements.count("SET threads"), 1);
  EXPECT_EQ(statements.count("SET preserve_insertion_order"), 1);

  // Another thread's request takes the idle engine connection too; a new instance starts over.
  std::thread([] {
    EXPECT_TRUE(get_connection()->configured());
    close_thread_connection();
  }).join();
  EXPECT_EQ(statements.count("SET threads"), 1);
  release_store_database();
  ::unsetenv("VEXORANT_STORE_THREADS");
  EXPECT_EQ(read("SELECT current_setting('threads') AS t").column("t").ints().at(0), 2);
  EXPECT_EQ(statements.count("SET threads"), 2);

  // A kept connection is handed back as it is: no probe statement per request.
  {
    StatementCounter probes;
    for (int request = 0; request < 3; ++request) {
      EXPECT_EQ(read("SELECT 42 AS x").column("x").ints().at(0), 42);
      close_thread_connection();
    }
    EXPECT_EQ(probes.count("SELECT 1"), 0);
  }

  // A read that meets the engine's verdict on the instance (given up after a fatal error) makes
  // the process forget it; the thread's kept connection is replaced by one on a new instance.
  // So is a kept connection on an instance the store let go of. An ordinary failure keeps it.
  struct Case {
    const char* name;
    bool invalidated;  // the failure says the instance is gone, else a released store
  } cases[] = {{"an invalidated instance", true}, {"a released store", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = get_connection();
    const std::shared_ptr<sql::duckdb::Database> before = conn->database();
    if (c.invalidated) {
      sql::set_fail_hook([](std::string_view sql) -> bool {
        if (sql == "SELECT 7") throw sql::Error("FATAL Error: database has been invalidated because of a previous fatal error");
        return false;
      });
      EXPECT_THROW(conn->query("SELECT 7"), sql::Error);
      sql::set_fail_hook({});
    } else {
      release_store_database();
    }
    auto replaced = get_connection();
    EXPECT_NE(replaced->database(), before);
    EXPECT_EQ(read("SELECT 3 AS n").column("n").ints().at(0), 3);
  }
  auto kept = get_connection();
  sql::set_fail_hook([](std::string_view sql) { return sql == "SELECT 8"; });
  EXPECT_THROW(kept->query("SELECT 8"), sql::Error);
  sql::set_fail_hook({});
  EXPECT_EQ(get_connection(), kept);
}

TEST_F(StoreTest, KeptStatementsAndSchemasFollowATableThatChanges) {
  ASSERT_TRUE(create_table_from_dataframe(frame::from_records(J(R"([
      {"region": "Ege", "amount": 1}, {"region": "Ege", "amount": 2}, {"region": "Marmara", "amount": 5}])")),
                                          "sales"));
  StatementCounter statements;
  const GroupedMetricsQuery query = sum_by("region", "amount");
  for (int request = 0; request < 3; ++request) {
    EXPECT_EQ(rows_of(get_grouped_metrics_dataframe("sales", query)),
              J(R"([{"region": "Ege", "total": 3.0}, {"region": "Marmara", "total": 5.0}])"));
    close_thread_connection();
  }
  // Described once, prepared once and executed three times.
  EXPECT_EQ(statements.count("DESCRIBE "), 1);
  EXPECT_EQ(statements.count("SELECT "), 4);

  // The table is rebuilt with other rows, a text amount and a new column: the next answer reads
  // the new table through a new schema and a new statement.
  ASSERT_TRUE(create_table_from_dataframe(frame::from_records(J(R"([
      {"region": "İç Anadolu", "amount": "7.5", "city": "Ankara"}, {"region": "Ege", "amount": "1", "city": "İzmir"}])")),
                                          "sales"));
  const int described = statements.count("DESCRIBE ");
  EXPECT_EQ(rows_of(get_grouped_metrics_dataframe("sales", query)),
            J(R"([{"region": "Ege", "total": 1.0}, {"region": "İç Anadolu", "total": 7.5}])"));
  EXPECT_EQ(rows_of(get_grouped_metrics_dataframe("sales", sum_by("city", "amount"))),
            J(R"([{"city": "Ankara", "total": 7.5}, {"city": "İzmir", "total": 1.0}])"));
  EXPECT_EQ(statements.count("DESCRIBE "), described + 1);

  // Rows added in place (no column change) are read by the kept statement.
  {
    auto w = get_connection(false);
    w->execute("INSERT INTO sales VALUES ('Marmara', '2', 'Bursa')");
    _safe_close_connection(w);
  }
  EXPECT_EQ(rows_of(get_grouped_metrics_dataframe("sales", query)),
            J(R"([{"region": "Ege", "total": 1.0}, {"region": "Marmara", "total": 2.0},
                  {"region": "İç Anadolu", "total": 7.5}])"));

  // A column changed behind the store's writers (a plain write connection) is seen as well.
  {
    auto w = get_connection(false);
    w->execute("ALTER TABLE sales DROP COLUMN city");
    _safe_close_connection(w);
  }
  EXPECT_THROW(get_grouped_metrics_dataframe("sales", sum_by("city", "amount")), std::invalid_argument);
}

// A kept statement is prepared afresh after its share of runs, each answer its own all along.
TEST_F(StoreTest, AKeptStatementIsPreparedAfreshAfterItsRuns) {
  auto conn = get_connection();
  conn->execute("CREATE TABLE runs AS SELECT i AS a FROM range(1000) r(i)");
  StatementCounter statements;
  const char* sql = "SELECT count(*) AS n FROM runs WHERE a < $1";
  for (std::int64_t i = 0; i < 600; ++i)
    ASSERT_EQ(rows_of(conn->query(sql, {i})), Json::array({{{"n", i}}})) << i;
  // 600 runs: prepared for the first, the 257th and the 513th.
  EXPECT_EQ(statements.count("SELECT count(*)"), 600 + 3);
}

TEST_F(StoreTest, AKeptStatementWhoseTableChangedUnderItReadsTheNewTable) {
  auto conn = get_connection();
  conn->execute("CREATE TABLE t AS SELECT i AS a FROM range(4) r(i)");
  const char* sql = "SELECT a FROM t WHERE a > $1 ORDER BY a";
  EXPECT_EQ(rows_of(conn->query(sql, {std::int64_t{1}})), J(R"([{"a": 2}, {"a": 3}])"));
  // Replaced on the same connection, so that the store's generation does not move: the engine
  // binds the kept statement again, or it is prepared afresh.
  conn->execute("CREATE OR REPLACE TABLE t AS SELECT i + 0.5 AS a FROM range(3) r(i)");
  EXPECT_EQ(rows_of(conn->query(sql, {std::int64_t{1}})),
            J(R"([{"a": 1.5}, {"a": 2.5}])"));
  conn->execute("CREATE OR REPLACE TABLE t AS SELECT 'x' || i AS b FROM range(3) r(i)");
  EXPECT_THROW(conn->query(sql, {std::int64_t{1}}), sql::Error);
}

// The blocks a large write leaves cached go at its end, and only as many as it added: the limit
// is the store's own again and a reader running meanwhile gets every answer. The engine evicts
// the oldest blocks, whichever table they are of, so the bytes held are what is checked; the
// reader reads a small table of its own, so that what of it goes and is read again stays within
// the bound.
TEST_F(StoreTest, AWritesCachedTableBlocksGoAtItsEndAndTheLimitComesBack) {
  auto table_bytes = [&] {
    return read("SELECT CAST(COALESCE(SUM(memory_usage_bytes), 0) AS BIGINT) AS n FROM duckdb_memory() "
                "WHERE tag = 'BASE_TABLE'")
        .column("n")
        .ints()
        .at(0);
  };
  auto limit = [&] { return std::string(read("SELECT current_setting('memory_limit') AS v").column("v").str(0)); };
  auto write = [&](const std::string& table, std::int64_t rows) {
    auto conn = get_connection(false);
    // Hashes, so that the blocks do not compress to nothing.
    conn->execute("CREATE TABLE " + table + " AS SELECT hash(range) AS h, hash(range + 1) AS g FROM range(" +
                  std::to_string(rows) + ")");
    // The engine refuses a checkpoint while another connection's statement runs (the reader's):
    // it is tried again until it finds a moment between them.
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
      try {
        conn->execute("CHECKPOINT");
        break;
      } catch (const sql::Error&) {
        if (std::chrono::steady_clock::now() >= give_up) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    conn->close();
    EXPECT_EQ(count(table), rows);
    read("SELECT SUM(h % 7) AS s FROM " + table);
  };
  write("kept", 1500000);
  write("hot", 50000);
  const std::int64_t before = table_bytes();
  const std::string store_limit = limit();
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0}, failures{0};
  std::thread reader([&] {
    while (!stop) {
      try {
        if (read("SELECT COUNT(*) AS n FROM hot WHERE h % 3 = 0").column("n").ints().at(0) > 0)
          ++answers;
        else
          ++failures;
      } catch (...) {
        ++failures;
      }
    }
    close_thread_connection();
  });
  // The reader stops on every way out of the test, a failed assertion's too.
  struct StopReader {
    std::atomic<bool>& stop;
    std::thread& reader;
    ~StopReader() {
      stop = true;
      if (reader.joinable()) reader.join();
    }
  } stop_reader{stop, reader};
  {
    const ReleaseWrittenBlocksAtEnd release;
    write("written", 1500000);
    // Without the release the written table's blocks stay cached (this is what it is for).
    ASSERT_GT(table_bytes(), before + (8 << 20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(answers, 0);
  const std::int64_t after = table_bytes();
  EXPECT_LE(after, before + (1 << 20));
  EXPECT_GE(after, before - (1 << 20)) << "more went than the write added";
  EXPECT_EQ(limit(), store_limit);
  EXPECT_EQ(count("written"), 1500000);
}

// The idle release and a write's release of the blocks it wrote lower the store's limit only
// while nothing else of the store runs: with another thread's transaction open or its streamed
// result being read, the cached blocks stay (and the limit is the store's own); with nothing
// running, they are evicted.
TEST_F(StoreTest, ReleasesLowerTheLimitOnlyWhileNothingElseOfTheStoreRuns) {
  auto table_bytes = [&] {
    return read("SELECT CAST(COALESCE(SUM(memory_usage_bytes), 0) AS BIGINT) AS n FROM duckdb_memory() "
                "WHERE tag = 'BASE_TABLE'")
        .column("n")
        .ints()
        .at(0);
  };
  auto limit = [&] { return std::string(read("SELECT current_setting('memory_limit') AS v").column("v").str(0)); };
  {
    auto conn = get_connection(false);
    conn->execute("CREATE TABLE cached AS SELECT hash(range) AS h, hash(range + 1) AS g FROM range(1500000)");
    conn->execute("CREATE TABLE small (a INTEGER)");
    conn->execute("CHECKPOINT");
    conn->close();
  }
  const std::string store_limit = limit();
  // What runs on another thread while a release is asked for, until it is told to end.
  enum class Beside { nothing, transaction, streamed_result };
  struct Case {
    const char* name;
    Beside beside;
    bool idle;  // the idle release, or a write's release of what it wrote
  } cases[] = {
      // The writes first: a write's checkpoint would wait for the table's scan that a streamed
      // result left to the engine's own clean-up.
      {"a write's release, nothing beside", Beside::nothing, false},
      {"a write's release, an open transaction beside", Beside::transaction, false},
      {"a write's release, a streamed result beside", Beside::streamed_result, false},
      {"idle release, nothing beside", Beside::nothing, true},
      {"idle release, an open transaction beside", Beside::transaction, true},
      {"idle release, a streamed result beside", Beside::streamed_result, true},
  };
  int writes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    read("SELECT SUM(h % 7) AS s, SUM(g % 7) AS t FROM cached");
    // A write's release, noting the blocks held, and its write, before the other thread begins
    // (a checkpoint waits for a streamed read of the table to end).
    std::optional<ReleaseWrittenBlocksAtEnd> write_release;
    if (!c.idle) {
      write_release.emplace();
      auto conn = get_connection(false);
      conn->execute("CREATE TABLE written_" + std::to_string(++writes) +
                    " AS SELECT hash(range + 2) AS h, hash(range + 3) AS g FROM range(1500000)");
      conn->execute("CHECKPOINT");
      conn->close();
    }
    const std::int64_t cached = table_bytes();
    ASSERT_GT(cached, c.idle ? 8 << 20 : 16 << 20) << "the tables' blocks are cached";
    std::mutex m;
    std::condition_variable changed;
    bool ready = false, done = false;
    std::thread other([&] {
      {
        ConnectionPtr conn = get_connection();
        std::optional<sql::duckdb::Transaction> tx;
        std::optional<sql::duckdb::Result> rows;
        if (c.beside == Beside::transaction) {
          tx.emplace(conn->raw().transaction());
          EXPECT_EQ(count("small"), 0);
        } else if (c.beside == Beside::streamed_result) {
          rows.emplace(conn->raw().prepare("SELECT h FROM cached").execute_streaming());
          EXPECT_TRUE(rows->next_chunk().has_value());
        }
        std::unique_lock lock(m);
        ready = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
        if (tx) tx->rollback();
      }
      close_thread_connection();
    });
    {
      std::unique_lock lock(m);
      changed.wait(lock, [&] { return ready; });
    }
    if (c.idle)
      release_idle_memory();
    else
      write_release.reset();
    const std::int64_t after = table_bytes();
    EXPECT_EQ(limit(), store_limit);
    {
      std::lock_guard lock(m);
      done = true;
    }
    changed.notify_all();
    other.join();
    if (c.beside == Beside::nothing && c.idle)
      EXPECT_LE(after, 2 << 20) << "nothing ran, and the cached blocks stayed";
    else if (c.beside == Beside::nothing)
      EXPECT_LT(after, cached - (8 << 20)) << "nothing ran, and the written blocks stayed";
    else
      EXPECT_GE(after, cached) << "the limit was lowered under work of another thread";
  }
}

}  // namespace
}  // namespace vx::store::testing
