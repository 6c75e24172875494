// The query service against real PostgreSQL and MariaDB servers, SQLite files, an uploaded CSV
// and the SQL Server ODBC stand-in: answers, the row cap, refusals that leave the source
// unchanged, missing values, cell forms, streams and what they leave open.
#include "data/query_builder/cache_table_name.h"
#include "data/query_builder/file_cache.h"
#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_identifiers.h"
#include "data/query_builder/source_query.h"
#include "data/query_builder/source_schema.h"
#include "sources_test_support.h"
#include "support/closed_port.h"
#include "support/odbc_stand_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

namespace vx::query_builder {
namespace {

using testing::SourcesTest;
namespace fs = std::filesystem;

vx::testing::FoundationEnvironment* const g_env = testing::env();

using vx::test_support::closed_port;

class SourceQuery : public SourcesTest {
 protected:
  // One source per kind that speaks the fixture schema.
  std::vector<std::pair<std::string, std::string>> fixture_sources() {
    std::vector<std::pair<std::string, std::string>> out;
    if (auto pg = vx::testing::test_server("PG")) out.emplace_back("postgresql", pg_source(*pg));
    else ADD_FAILURE() << vx::testing::missing_server_message("PG");
    if (auto my = vx::testing::test_server("MARIADB")) out.emplace_back("mariadb", mariadb_source(*my));
    else ADD_FAILURE() << vx::testing::missing_server_message("MARIADB");
    out.emplace_back("sqlite", sqlite_source("fixture.db", testing::kSqliteCustomers));
    return out;
  }
  static std::int64_t first_int(const Json& answer) { return answer["data"][0].begin()->get<std::int64_t>(); }
};

TEST_F(SourceQuery, EveryProviderAnswersColumnsDataCountAndLimitFlag) {
  for (const auto& [provider, id] : fixture_sources()) {
    SCOPED_TRACE(provider);
    const Json capped = execute_user_query(id, "  SELECT id, name FROM customers ORDER BY id ;; ");
    ASSERT_FALSE(capped.contains("error")) << capped.dump();
    EXPECT_EQ(capped["row_count"], 3);
    EXPECT_EQ(capped["is_limited"], false);  // the service's own cap does not count
    // "credit_limit" holds the word: the text runs as submitted and counts as limited.
    const Json r = execute_user_query(id, "  SELECT id, name, credit_limit FROM customers ORDER BY id ;; ");
    ASSERT_FALSE(r.contains("error")) << r.dump();
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"columns", "data", "row_count", "is_limited"}));
    EXPECT_EQ(r["columns"], (Json{"id", "name", "credit_limit"}));
    EXPECT_EQ(r["row_count"], 3);
    EXPECT_EQ(r["is_limited"], true);
    EXPECT_EQ(r["data"][0]["name"], "Ayşe");
    EXPECT_EQ(r["data"][0]["credit_limit"], 1500.5);
    EXPECT_EQ(r["data"][1]["credit_limit"], 0);  // a missing number shows as 0 in previews

    const Json empty = execute_user_query(id, "SELECT id FROM customers WHERE id < 0");
    EXPECT_EQ(empty["columns"], Json{"id"});
    EXPECT_EQ(empty["data"], Json::array());
    EXPECT_EQ(empty["row_count"], 0);
  }
}

TEST_F(SourceQuery, RefusedAndWritingTextsLeaveTheSourceUnchanged) {
  const std::string refused = kSelectOnlyMessage;
  for (const auto& [provider, id] : fixture_sources()) {
    SCOPED_TRACE(provider);
    for (const char* sql : {"select 1; drop table victim", "SELECT 1 ; DELETE FROM victim;", "with x as (select 1) select * from x",
                            "(select 1)", "-- note\nselect 1", "/* c */ select 1", "drop table victim"}) {
      EXPECT_EQ(execute_user_query(id, sql), (Json{{"error", refused}})) << sql;
      EXPECT_EQ(execute_user_query(id, sql, false), (Json{{"error", refused}})) << sql;
      UserQueryStream s = execute_user_query_stream(id, sql);
      EXPECT_EQ(s.next(), std::nullopt);
      EXPECT_TRUE(s.failed());
      EXPECT_EQ(s.error(), refused);
    }
    // Texts that pass the prefix test but would write fail on the read-only session.
    for (const char* sql : {"SELECT * INTO victim_copy FROM victim", "select bump()"}) {
      if (provider == "sqlite" && std::string(sql) == "select bump()") continue;
      const Json r = execute_user_query(id, sql, false);
      EXPECT_TRUE(r.contains("error")) << sql << " answered " << r.dump();
    }
    const Json selectivity = execute_user_query(id, "selectivity from victim");
    ASSERT_TRUE(selectivity.contains("error"));
    EXPECT_NE(selectivity["error"], refused);

    EXPECT_EQ(execute_user_query(id, "SELECT COUNT(*) AS n FROM victim")["data"][0]["n"], 1);
    const char* copy_count = provider == "sqlite" ? "SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'victim_copy'"
                                                  : "SELECT COUNT(*) AS n FROM information_schema.tables WHERE table_name = 'victim_copy'";
    EXPECT_EQ(execute_user_query(id, copy_count)["data"][0]["n"], 0);
  }
}

TEST_F(SourceQuery, RowCapAndLimitFlag) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string id = pg_source(*pg);
  struct Case {
    const char* sql;
    bool apply_limit;
    int rows;
    bool limited;
  };
  const Case cases[] = {
      {"select g from generate_series(1, 1500) g", true, 1000, false},
      {"select g from generate_series(1, 1500) g", false, 1500, false},
      {"select g from generate_series(1, 1500) g limit 5", true, 5, true},
      // The word alone skips the appended LIMIT and counts as limited; the cap still holds.
      {"select g as credit_limit from generate_series(1, 1500) g", true, 1000, true},
      {"SELECT g, md5(g::text) FROM generate_series(1,3000000) g -- no limit", true, 1000, true},
      {"select g from generate_series(1, 3) g;;", false, 3, false},
  };
  for (const Case& c : cases) {
    const Json r = execute_user_query(id, c.sql, c.apply_limit);
    ASSERT_FALSE(r.contains("error")) << c.sql << ": " << r.dump();
    EXPECT_EQ(r["row_count"], c.rows) << c.sql;
    EXPECT_EQ(r["data"].size(), static_cast<std::size_t>(c.rows)) << c.sql;
    EXPECT_EQ(r["is_limited"], c.limited) << c.sql;
  }
  EXPECT_EQ(capped_query_text("postgresql", "  SELECT * FROM t ;; ", true), "SELECT * FROM t  LIMIT 1000");
  EXPECT_EQ(capped_query_text("postgresql", "  SELECT * FROM t ;; ", false), "  SELECT * FROM t ;; ");
  EXPECT_EQ(capped_query_text("mssql", " SELECT * FROM t; ", true), "SELECT * FROM t");
}

// Query-builder runs end on the source at VEXORANT_SOURCE_TIMEOUT_S with the server's error,
// and the connection is usable again afterwards; runs without the cap have no limit.
TEST_F(SourceQuery, CappedRunsEndAtTheSourceTimeLimit) {
  VX_REQUIRE_SERVER(pg, "PG");
  VX_REQUIRE_SERVER(my, "MARIADB");
  const std::string big_sqlite =
      sqlite_source("slow.db", "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1); INSERT INTO t SELECT x FROM t;"
                     "INSERT INTO t SELECT x FROM t; INSERT INTO t SELECT x FROM t; INSERT INTO t SELECT x FROM t;"
                     "INSERT INTO t SELECT x FROM t; INSERT INTO t SELECT x FROM t; INSERT INTO t SELECT x FROM t;"
                     "INSERT INTO t SELECT x FROM t; INSERT INTO t SELECT x FROM t; INSERT INTO t SELECT x FROM t;");
  ::setenv("VEXORANT_SOURCE_TIMEOUT_S", "1", 1);
  struct Case {
    std::string id;
    const char* sql;
  };
  const Case cases[] = {
      {pg_source(*pg), "select pg_sleep(600)"},
      {mariadb_source(*my), "SELECT COUNT(*) FROM information_schema.columns a, information_schema.columns b, information_schema.columns c"},
      {big_sqlite, "select count(*) from t a, t b, t c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto started = std::chrono::steady_clock::now();
    const Json r = execute_user_query(c.id, c.sql);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(r.contains("error")) << r.dump();
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_EQ(execute_user_query(c.id, "select 1 as one")["data"][0]["one"], 1);
  }
  ::unsetenv("VEXORANT_SOURCE_TIMEOUT_S");
  EXPECT_EQ(source_statement_timeout(), std::chrono::seconds(120));
}

TEST_F(SourceQuery, CellFormsAndMissingValues) {
  VX_REQUIRE_SERVER(pg, "PG");
  VX_REQUIRE_SERVER(my, "MARIADB");
  for (const std::string& id : {pg_source(*pg), mariadb_source(*my)}) {
    const std::string sql = "SELECT id, created_at, signed_up, wakes_at, avatar, email FROM customers ORDER BY id";
    const Json shown = execute_user_query(id, sql);
    ASSERT_FALSE(shown.contains("error")) << shown.dump();
    const Json& a = shown["data"][0];
    EXPECT_EQ(a["created_at"], "Wed, 31 Jan 2024 10:00:00 GMT");
    EXPECT_EQ(a["signed_up"], "Wed, 31 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(a["wakes_at"], "07:30:00");
    EXPECT_EQ(a["avatar"], "AQL/");
    const Json& b = shown["data"][1];
    EXPECT_EQ(b["created_at"], "");
    EXPECT_EQ(b["avatar"], "");
    EXPECT_EQ(b["email"], "");
    EXPECT_EQ(shown["data"][2]["created_at"], "Fri, 01 Dec 2023 08:09:10 GMT");

    // Without the cap the values are read for storage: missing stays missing.
    const Json stored = execute_user_query(id, sql, false);
    EXPECT_TRUE(stored["data"][1]["created_at"].is_null());
    EXPECT_TRUE(stored["data"][1]["email"].is_null());
    const UserQueryFrame f = execute_user_query_frame(id, sql, false);
    ASSERT_FALSE(f.error);
    EXPECT_EQ(f.frame.column("created_at").dtype(), "datetime64[ns]");
    EXPECT_EQ(f.frame.column("id").dtype(), "int64");
  }
  const Json pg_only = execute_user_query(pg_source(*pg), "SELECT wakes_at, active FROM customers ORDER BY id");
  EXPECT_EQ(pg_only["data"][1]["wakes_at"], "06:15:00.250000");
  EXPECT_EQ(pg_only["data"][0]["active"], true);
  EXPECT_EQ(pg_only["data"][2]["active"], "");  // booleans with a gap are not numbers
}

TEST_F(SourceQuery, FailuresAnswerTheirTexts) {
  VX_REQUIRE_SERVER(pg, "PG");
  EXPECT_EQ(execute_user_query("no-such-id", "select 1"), (Json{{"error", kConnectionNotFoundMessage}}));
  const std::string mongo = save("mongodb", Json{{"server", "localhost"}});
  EXPECT_EQ(execute_user_query(mongo, "select 1"), (Json{{"error", kCannotConnectMessage}}));
  const auto quiet = printed();
  EXPECT_TRUE(quiet.empty());  // no driver: nothing to report

  Json wrong = testing::SourcesTest::login_record(*pg);
  wrong["password"] = "not-the-password";
  const std::string bad = save("postgresql", wrong);
  EXPECT_EQ(execute_user_query(bad, "select 1"), (Json{{"error", kCannotConnectMessage}}));
  const auto lines = printed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Connection Error: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find("not-the-password"), std::string::npos);

  // A missing SQLite file fails like a refused connection and is not created.
  const fs::path absent = uploads() / "absent.db";
  const std::string gone = save("sqlite", Json{{"database", absent.string()}});
  EXPECT_EQ(execute_user_query(gone, "select 1"), (Json{{"error", kCannotConnectMessage}}));
  EXPECT_FALSE(fs::exists(absent));

  const Json missing_table = execute_user_query(pg_source(*pg), "select * from no_such_table");
  ASSERT_TRUE(missing_table.contains("error"));
  EXPECT_NE(missing_table["error"].get<std::string>().find("no_such_table"), std::string::npos);
}

// A MariaDB source saved with the server's Unix socket is queried through it, whatever its host
// and port say, as its connection test connects.
TEST_F(SourceQuery, AMariadbSourceWithASocketIsQueriedThroughIt) {
  VX_REQUIRE_SERVER(my, "MARIADB");
  ASSERT_FALSE(my->socket.empty()) << "the MariaDB test server names no socket";
  Json record = testing::SourcesTest::login_record(*my);
  record["server"] = "127.0.0.1";
  record["port"] = std::to_string(closed_port());
  record["unix_socket"] = my->socket;
  const Json answer = execute_user_query(save("mariadb", record), "select 41 + 1 as n");
  ASSERT_FALSE(answer.contains("error")) << answer.dump();
  EXPECT_EQ(answer["data"][0]["n"], 42);
}

TEST_F(SourceQuery, UploadedCsvIsQueriedThroughItsCacheAndReUploadsAreSeen) {
  const std::string path = write_upload("sales.csv", "region,amount\nNorth,10\nSouth,20\n");
  const std::string id = save("excel", Json{{"database", path}});
  const Json first = execute_user_query(id, "select * from sales order by amount");
  ASSERT_FALSE(first.contains("error")) << first.dump();
  EXPECT_EQ(first["row_count"], 2);
  EXPECT_TRUE(fs::exists(path + ".cache.db"));
  // A newer upload under the same name.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_upload("sales.csv", "region,amount\nNorth,10\nSouth,20\nEast,30\n");
  fs::last_write_time(path, fs::last_write_time(path + ".cache.db") + std::chrono::seconds(2));
  EXPECT_EQ(execute_user_query(id, "select * from sales")["row_count"], 3);
  // The cache is read-only for queries too.
  EXPECT_TRUE(execute_user_query(id, "select 1 from sales; delete from sales").contains("error"));
  const std::string other = save("excel", Json{{"database", (uploads() / "missing.xlsx").string()}});
  EXPECT_EQ(execute_user_query(other, "select 1"), (Json{{"error", kCannotConnectMessage}}));
}

// Records stored before paths were checked, naming files outside the uploads, are refused at
// use with the file-not-found answer, logged once, and nothing is written beside the file.
TEST_F(SourceQuery, StoredFilesOutsideTheUploadsAreRefusedAtUse) {
  const fs::path private_db = g_env->base() / "config" / "ops_private.db";
  fs::create_directories(private_db.parent_path());
  {
    vx::sql::sqlite::Database db(private_db);
    db.exec("CREATE TABLE active_sessions (session_key TEXT); INSERT INTO active_sessions VALUES ('secret');");
  }
  const fs::path outside_csv = g_env->base() / "elsewhere.csv";
  std::ofstream(outside_csv) << "a,b\n1,2\n";
  fs::create_symlink(outside_csv, uploads() / "link.csv");
  const std::string ids[] = {save("sqlite", Json{{"database", private_db.string()}}),
                             save("excel", Json{{"database", outside_csv.string()}}),
                             save("excel", Json{{"database", (uploads() / "link.csv").string()}}),
                             save("sqlite", Json{{"database", uploads().string() + "/../../config/ops_private.db"}})};
  printed();
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(execute_user_query(id, "select * from active_sessions"), (Json{{"error", kFileNotFoundMessage}}));
      UserQueryStream stream = execute_user_query_stream(id, "select 1");
      EXPECT_EQ(stream.next(), std::nullopt);
      EXPECT_EQ(stream.error(), kFileNotFoundMessage);
    }
    EXPECT_FALSE(get_db_connection(get_connection_params(id).provider.value(), get_connection_params(id).record));
  }
  EXPECT_FALSE(fs::exists(outside_csv.string() + ".cache.db"));
  EXPECT_FALSE(fs::exists((uploads() / "link.csv.cache.db")));
  std::size_t refusals = 0;
  for (const std::string& line : printed())
    if (line.find("is not inside the upload folders") != std::string::npos) ++refusals;
  EXPECT_EQ(refusals, 4u) << "each stored path is logged once";
}

TEST_F(SourceQuery, StreamHandsOverChunksAndLeavesNothingOpen) {
  VX_REQUIRE_SERVER(pg, "PG");
  VX_REQUIRE_SERVER(my, "MARIADB");
  struct Case {
    std::string id;
    const char* sql;
    const char* still_there;  // the server's view of the session, by its id
  };
  const Case cases[] = {
      {pg_source(*pg), "select pg_backend_pid() as pid, g from generate_series(1, 120000) g",
       "select count(*) from pg_stat_activity where pid = "},
      {mariadb_source(*my), "select connection_id() as pid, seq as g from seq_1_to_120000",
       "select count(*) from information_schema.processlist where id = "},
  };
  const std::string watcher_my_id = mariadb_source(*my);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::size_t> sizes;
    {
      UserQueryStream whole = execute_user_query_stream(c.id, c.sql);
      while (auto chunk = whole.next()) sizes.push_back(chunk->num_rows());
      EXPECT_FALSE(whole.failed()) << whole.error();
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50000, 50000, 20000}));

    UserQueryStream early = execute_user_query_stream(c.id, c.sql);
    auto first = early.next();
    ASSERT_TRUE(first);
    const std::int64_t pid = first->column("pid").ints()[0];
    early.close();
    EXPECT_EQ(early.next(), std::nullopt);
    // The server ends the session asynchronously: wait for it (bounded).
    std::int64_t left = -1;
    for (int i = 0; i < 100 && left != 0; ++i) {
      const Json r = execute_user_query(c.id == cases[0].id ? c.id : watcher_my_id,
                                        std::string(c.still_there) + std::to_string(pid) + " or 1 = 0", false);
      ASSERT_FALSE(r.contains("error")) << r.dump();
      left = r["data"][0].begin()->get<std::int64_t>();
      if (left) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(left, 0) << "the abandoned stream's session is still open";
  }
}

TEST_F(SourceQuery, StreamFailuresReachTheReader) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string id = pg_source(*pg);
  UserQueryStream s = execute_user_query_stream(id, "select 1 / (60001 - g) as v from generate_series(1, 120000) g");
  auto first = s.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->num_rows(), 50000u);
  EXPECT_EQ(s.next(), std::nullopt);
  EXPECT_TRUE(s.failed());
  EXPECT_NE(s.error().find("division by zero"), std::string::npos) << s.error();
  EXPECT_EQ(s.next(), std::nullopt);
  const auto lines = printed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Stream query error: ", 0), 0u);

  for (const auto& [cid, text] : std::vector<std::pair<std::string, std::string>>{
           {"no-such-id", kConnectionNotFoundMessage}, {save("mongodb", Json::object()), kCannotConnectMessage}}) {
    UserQueryStream g = execute_user_query_stream(cid, "select 1");
    EXPECT_EQ(g.next(), std::nullopt);
    EXPECT_TRUE(g.failed());
    EXPECT_EQ(g.error(), text);
  }
}

TEST_F(SourceQuery, StreamChunksKeepMissingValuesAndTypeEachChunkOnItsOwn) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string id = pg_source(*pg);
  UserQueryStream s = execute_user_query_stream(id, "select case when g > 2 then g end as v from generate_series(1, 4) g", 2);
  auto a = s.next();
  auto b = s.next();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->column("v").dtype(), "object");
  EXPECT_TRUE(a->column("v").is_null(0));
  EXPECT_EQ(b->column("v").dtype(), "int64");
  EXPECT_EQ(s.next(), std::nullopt);
  EXPECT_FALSE(s.failed());

  UserQueryStream none = execute_user_query_stream(id, "select 1 as a where false");
  auto empty = none.next();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->num_rows(), 0u);
  EXPECT_EQ(empty->columns(), std::vector<std::string>{"a"});
  EXPECT_EQ(none.next(), std::nullopt);
  EXPECT_FALSE(none.failed());
}

// An upload's cache as the cache builder writes it: tables filled in row order, no indexes.
class CacheStream : public SourcesTest {
 protected:
  static std::string cache_source(const std::string& file_name, const std::string& script) {
    const fs::path path = uploads() / file_name;
    {
      vx::sql::sqlite::Database db(path);
      db.exec(script);
    }
    return save("excel", Json{{"database", path.string()}});
  }
  static std::vector<vx::frame::Frame> drain(UserQueryStream& s) {
    std::vector<vx::frame::Frame> out;
    while (auto chunk = s.next()) out.push_back(std::move(*chunk));
    return out;
  }
  // This process's open descriptors of the file.
  static std::size_t handles_on(const fs::path& file) {
    const fs::path target = fs::canonical(file);
    std::size_t n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(fd.path(), ec) == target && !ec) ++n;
    }
    return n;
  }
  static bool several_readers() { return std::thread::hardware_concurrency() >= 8; }
};

TEST_F(CacheStream, WholeTableReadsRecogniseOnlyThePlainText) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"SELECT * FROM \"siparisler\"", "siparisler"},
      {"  select*from siparisler ;\n", "siparisler"},
      {"Select *\n\tFrom\"a \"\"b\"\"\"", "a \"b\""},
      {"SELECT * FROM müşteri_2$", "müşteri_2$"},
      {"SELECT * FROM siparisler;;", std::nullopt},
      {"SELECT * FROM siparisler WHERE 1", std::nullopt},
      {"SELECT * FROM main.siparisler", std::nullopt},
      {"SELECT * FROM [siparisler]", std::nullopt},
      {"SELECT * FROM \"siparisler", std::nullopt},
      {"SELECT * FROM \"\"", std::nullopt},
      {"SELECT * FROMsiparisler", std::nullopt},
      {"SELECT id FROM siparisler", std::nullopt},
      {"SELECT * FROM siparisler -- all", std::nullopt},
      {"SELECT * FROM 2siparisler", std::nullopt},
  };
  for (const auto& [sql, table] : cases) EXPECT_EQ(whole_table_read(sql), table) << sql;
}

// A whole-table read gives the chunks of the plain single reader (the same text with a
// condition added reads that way): rows, boundaries, per-chunk column types and values; the
// tables and texts a read by row numbers would get wrong are read the plain way, and a table
// whose row numbers have gaps (in its first, a middle or its last chunk) is read the plain way
// from the chunk with the gap on.
TEST_F(CacheStream, ParallelChunksAreTheSingleReadersChunks) {
  const std::string id = cache_source(
      "orders.csv.cache.db",
      "CREATE TABLE siparisler (id INTEGER, name TEXT, amount REAL, v);"
      "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 100)"
      " INSERT INTO siparisler SELECT n, CASE WHEN n % 9 = 0 THEN NULL ELSE 'ad ' || n END, n * 1.25,"
      " CASE WHEN n <= 14 THEN n WHEN n <= 21 THEN CASE WHEN n % 2 = 1 THEN n END WHEN n <= 35 THEN 'x' || n"
      " WHEN n <= 49 THEN n * 0.5 ELSE CASE n % 3 WHEN 0 THEN n WHEN 1 THEN 'y' END END FROM g;"
      "CREATE TABLE \"özel \"\"x\"\"\" AS SELECT * FROM siparisler;"
      "CREATE TABLE gappy AS SELECT * FROM siparisler; DELETE FROM gappy WHERE id IN (10, 11, 12);"
      "CREATE TABLE gap_first AS SELECT * FROM siparisler; DELETE FROM gap_first WHERE id = 3;"
      "CREATE TABLE gap_last AS SELECT * FROM siparisler; DELETE FROM gap_last WHERE id = 99;"
      "CREATE TABLE hides (RowId INTEGER, name TEXT); INSERT INTO hides SELECT 1000 - id, name FROM siparisler;"
      "CREATE VIEW siparis_view AS SELECT * FROM siparisler;");
  const fs::path file = uploads() / "orders.csv.cache.db";
  enum class Readers { one, several, either };  // on the file once the first chunk is out
  struct Case {
    const char* sql;
    const char* plain;  // the same rows through the single reader
    Readers readers;
    std::size_t rows;
  };
  const Case cases[] = {
      {"SELECT * FROM \"siparisler\"", "SELECT * FROM siparisler WHERE 1", Readers::several, 100},
      {" select *\n from siparisler ; ", "SELECT * FROM siparisler WHERE 1", Readers::several, 100},
      {"SELECT * FROM \"özel \"\"x\"\"\"", "SELECT * FROM siparisler WHERE 1", Readers::several, 100},
      {"SELECT * FROM gappy", "SELECT * FROM gappy WHERE 1", Readers::either, 97},
      {"SELECT * FROM gap_first", "SELECT * FROM gap_first WHERE 1", Readers::one, 99},
      {"SELECT * FROM gap_last", "SELECT * FROM gap_last WHERE 1", Readers::either, 99},
      {"SELECT * FROM hides", "SELECT * FROM hides WHERE 1", Readers::one, 100},
      {"SELECT * FROM siparis_view", "SELECT * FROM siparisler WHERE 1", Readers::one, 100},
      {"SELECT * FROM siparisler -- all", "SELECT * FROM siparisler WHERE 1", Readers::one, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    UserQueryStream plain_stream = execute_user_query_stream(id, c.plain, 7);
    const std::vector<vx::frame::Frame> want = drain(plain_stream);
    ASSERT_FALSE(plain_stream.failed()) << plain_stream.error();
    std::size_t rows = 0;
    std::set<std::string> v_types;
    for (const auto& f : want) {
      rows += f.num_rows();
      if (f.has_column("v")) v_types.insert(std::string(f.column("v").dtype()));
    }
    ASSERT_EQ(rows, c.rows);
    if (c.readers == Readers::several) {
      EXPECT_GE(v_types.size(), 3u) << "the chunks should type the mixed column differently";
    }

    UserQueryStream s = execute_user_query_stream(id, c.sql, 7);
    std::vector<vx::frame::Frame> got;
    auto first = s.next();
    ASSERT_TRUE(first);
    got.push_back(std::move(*first));
    const std::size_t readers = handles_on(file);
    if (c.readers == Readers::one) {
      EXPECT_EQ(readers, 1u);
    } else if (c.readers == Readers::several && several_readers()) {
      EXPECT_GT(readers, 1u);
    }
    // Moved in the middle, the stream goes on where it was.
    UserQueryStream moved = std::move(s);
    EXPECT_EQ(s.next(), std::nullopt);
    for (auto& f : drain(moved)) got.push_back(std::move(f));
    EXPECT_FALSE(moved.failed()) << moved.error();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i].equals(want[i])) << "chunk " << i;
    EXPECT_EQ(handles_on(file), 0u);
  }
}

// A chunk that cannot be read ends the stream there, after the chunks before it, as the
// single reader fails; a stream closed or dropped early leaves no reader behind.
TEST_F(CacheStream, AFailedChunkEndsTheStreamAfterTheChunksBeforeIt) {
  const std::string script =
      "CREATE TABLE siparisler (id INTEGER, note TEXT);"
      "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 600)"
      " INSERT INTO siparisler SELECT n, hex(randomblob(100)) FROM g;";
  const std::string id = cache_source("big.csv.cache.db", script);
  const fs::path file = uploads() / "big.csv.cache.db";
  UserQueryStream plain_stream = execute_user_query_stream(id, "SELECT * FROM siparisler WHERE 1", 7);
  const std::vector<vx::frame::Frame> want = drain(plain_stream);
  ASSERT_EQ(want.size(), 86u);

  for (const bool drop : {false, true}) {
    std::optional<UserQueryStream> s = execute_user_query_stream(id, "SELECT * FROM siparisler", 7);
    ASSERT_TRUE(s->next());
    EXPECT_TRUE(s->next());
    if (drop) s.reset();
    else s->close();
    EXPECT_EQ(handles_on(file), 0u) << "drop " << drop;
    if (!drop) {
      EXPECT_EQ(s->next(), std::nullopt);
      EXPECT_FALSE(s->failed());
    }
  }

  UserQueryStream s = execute_user_query_stream(id, "SELECT * FROM siparisler", 7);
  std::vector<vx::frame::Frame> got;
  auto first = s.next();
  ASSERT_TRUE(first);
  got.push_back(std::move(*first));
  // Past its first page the file is gone: the chunks not read yet cannot be.
  printed();
  fs::resize_file(file, 4096);
  while (auto chunk = s.next()) got.push_back(std::move(*chunk));
  EXPECT_TRUE(s.failed());
  EXPECT_NE(s.error().find("malformed"), std::string::npos) << s.error();
  // At most the first chunk and two chunks ahead for each of up to five readers were read.
  EXPECT_LE(got.size(), 11u) << "the readers ran ahead without bound";
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].equals(want[i])) << "chunk " << i;
  const auto lines = printed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Stream query error: " + s.error());
  EXPECT_EQ(s.next(), std::nullopt);
  EXPECT_EQ(handles_on(file), 0u);
}

// SQL Server: the connection string, the ODBC path over the stand-in driver, the TDS fallback.
class MssqlSource : public SourcesTest {};

TEST_F(MssqlSource, OdbcConnectionString) {
  struct Case {
    Json record;
    const char* expected;
  };
  const Case cases[] = {
      {Json{{"server", "db01"}, {"port", "1433"}, {"database", "Sales"}, {"windows_auth", true}, {"trust_certificate", false}},
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER=db01,1433;DATABASE=Sales;Trusted_Connection=yes;TrustServerCertificate=no"},
      {Json{{"server", "db01"}, {"database", "Sales"}, {"username", "sa"}, {"password", "p;w}d"}, {"trust_certificate", true}},
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER=db01,1433;DATABASE=Sales;UID=sa;PWD={p;w}}d};TrustServerCertificate=yes"},
      {Json{{"server", "db01\\SQLEXPRESS"}, {"port", ""}, {"database", "a=b"}, {"username", "sa"}, {"password", "x"}},
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER=db01\\SQLEXPRESS,1433;DATABASE=a=b;UID=sa;PWD=x;TrustServerCertificate=no"},
  };
  for (const Case& c : cases) EXPECT_EQ(mssql_odbc_connection_string(c.record), c.expected) << c.record.dump();
}

TEST_F(MssqlSource, StandInOdbcDriverRunsQueriesCappedByFetching) {
  vx::testing::register_odbc_stand_in(testing::env()->base() / "odbc", kMssqlOdbcDriver);
  const fs::path file = uploads() / "mssql-stand-in.db";
  {
    vx::sql::sqlite::Database db(file);
    db.exec("CREATE TABLE t (g INTEGER); WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 1500) "
            "INSERT INTO t SELECT g FROM s");
  }
  const std::string id = save("mssql", Json{{"server", "127.0.0.1"}, {"database", file.string()}, {"username", "sa"},
                                            {"password", "x"}, {"windows_auth", false}, {"trust_certificate", true}});
  const Json capped = execute_user_query(id, "select g from t order by g");
  ASSERT_FALSE(capped.contains("error")) << capped.dump();
  EXPECT_EQ(capped["row_count"], 1000);
  EXPECT_EQ(capped["is_limited"], true);  // more rows existed
  const Json small = execute_user_query(id, "select g from t where g <= 10;");
  EXPECT_EQ(small["row_count"], 10);
  EXPECT_EQ(small["is_limited"], false);
  EXPECT_EQ(execute_user_query(id, "select g from t", false)["row_count"], 1500);
  EXPECT_EQ(execute_user_query(id, "select 1; delete from t"), (Json{{"error", kSelectOnlyMessage}}));
  std::vector<std::size_t> sizes;
  UserQueryStream s = execute_user_query_stream(id, "select g from t", 1000);
  while (auto chunk = s.next()) sizes.push_back(chunk->num_rows());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 500}));

  // The stand-in has no SQL Server catalogue: the key query's failure is logged, the table
  // query's failure answers the error record.
  printed();
  const Json schema = get_schema_info(id);
  EXPECT_TRUE(schema.contains("error")) << schema.dump();
  const auto lines = printed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Key/Unique index fetch error for mssql: ", 0), 0u) << lines[0];
}

TEST_F(MssqlSource, TdsFallbackFailureIsReportedOnce) {
  vx::testing::register_odbc_stand_in(testing::env()->base() / "odbc", kMssqlOdbcDriver);
  // The stand-in cannot open a file in a missing folder, so the ODBC attempt fails and the TDS
  // client tries a port where nothing listens.
  const std::string id = save("mssql", Json{{"server", "127.0.0.1"}, {"port", std::to_string(closed_port())},
                                            {"database", "/nonexistent/folder/x.db"}, {"username", "sa"}, {"password", "pw-secret"}});
  EXPECT_EQ(execute_user_query(id, "select 1"), (Json{{"error", kCannotConnectMessage}}));
  const auto lines = printed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Connection Error: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find("pw-secret"), std::string::npos);
}

// A real server when VEXORANT_TEST_MSSQL names one as "host,port,user,password,database".
TEST_F(MssqlSource, RealServerWhenConfigured) {
  const char* named = std::getenv("VEXORANT_TEST_MSSQL");
  if (!named || !*named) GTEST_SKIP() << "VEXORANT_TEST_MSSQL is not set";
  std::vector<std::string> parts;
  std::string part;
  for (std::istringstream in(named); std::getline(in, part, ',');) parts.push_back(part);
  ASSERT_EQ(parts.size(), 5u) << "VEXORANT_TEST_MSSQL must be host,port,user,password,database";
  const std::string id = save("mssql", Json{{"server", parts[0]}, {"port", parts[1]}, {"username", parts[2]},
                                            {"password", parts[3]}, {"database", parts[4]}, {"trust_certificate", true}});
  const Json r = execute_user_query(id, "SELECT name FROM sys.objects");
  ASSERT_FALSE(r.contains("error")) << r.dump();
  EXPECT_LE(r["row_count"].get<int>(), 1000);
  EXPECT_EQ(execute_user_query(id, "SELECT 1; SELECT 2"), (Json{{"error", kSelectOnlyMessage}}));
}

// A whole-table read of a CSV source whose cache this process built from the file as it is takes
// its rows from the file: chunk for chunk the same names, types, values and missing cells as the
// cache's own read (a read that is not of the whole table), also where a chunk's column holds
// no value; a cache whose chosen types store values otherwise than read is read as always.
TEST_F(SourceQuery, WholeCsvTableReadsFromTheFileAsFromItsCache) {
  const std::string path = write_upload(
      "siparis_dosya.csv",
      "no,tutar,onay,ad,bos,oran\n"
      "1,,True,Çiğdem,,1.5\n"
      "2,,False,,,-0.0\n"
      "3,12.5,True,Şule \"ş\",,2\n"
      "4,7,False,x,,\n"
      "5,1e3,True,,,3.25,fazla\n"  // more fields than the header: left out
      "6,0.5,False,son\n");        // fewer: empty cells at its end
  const auto built = ensure_file_cache_result(path);
  ASSERT_TRUE(built && built->built);
  const std::string id = save("excel", Json{{"database", path}});
  const std::string table = cache_table_name(csv_table_start(path));
  ASSERT_TRUE(read_csv_cache_table(path, table) != nullptr);
  EXPECT_FALSE(read_csv_cache_table(path, table + "_x") != nullptr);

  auto chunks_of = [&](const std::string& sql) {
    std::vector<vx::frame::Frame> out;
    UserQueryStream s = execute_user_query_stream(id, sql, 2);
    while (auto chunk = s.next()) out.push_back(std::move(*chunk));
    EXPECT_FALSE(s.failed()) << s.error();
    return out;
  };
  const auto from_file = chunks_of("SELECT * FROM " + table);
  const auto from_cache = chunks_of("SELECT * FROM " + table + " WHERE 1");
  ASSERT_EQ(from_file.size(), 3u);
  ASSERT_EQ(from_file.size(), from_cache.size());
  for (std::size_t i = 0; i < from_file.size(); ++i) {
    SCOPED_TRACE("chunk " + std::to_string(i));
    EXPECT_EQ(from_file[i].columns(), from_cache[i].columns());
    EXPECT_EQ(from_file[i].dtypes(), from_cache[i].dtypes());
    EXPECT_TRUE(from_file[i].equals(from_cache[i]));
  }
  EXPECT_EQ(from_file[0].column("tutar").dtype(), "object");  // no value in the first two rows
  EXPECT_EQ(from_file[1].column("tutar").dtype(), "float64");

  // Chosen types: a text kept as text still reads from the file; a whole number stored as a
  // real does not.
  ASSERT_TRUE(ensure_file_cache_result(path, Json{{"ad", "TEXT"}}));
  EXPECT_TRUE(read_csv_cache_table(path, table) != nullptr);
  ASSERT_TRUE(ensure_file_cache_result(path, Json{{"no", "REAL"}}));
  EXPECT_FALSE(read_csv_cache_table(path, table) != nullptr);
  const auto real_file = chunks_of("SELECT * FROM " + table);
  ASSERT_FALSE(real_file.empty());
  EXPECT_EQ(real_file[0].column("no").dtype(), "float64");
  // Reused as it is, that cache still holds reals; a changed file reads from the file once the
  // cache built from it is current, and not before.
  ASSERT_TRUE(ensure_file_cache_result(path));
  EXPECT_FALSE(read_csv_cache_table(path, table) != nullptr);
  std::ofstream(path, std::ios::app) << "7,1,True,yeni,,1\n";
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
  const auto rebuilt = ensure_file_cache_result(path);
  ASSERT_TRUE(rebuilt && rebuilt->built);
  EXPECT_TRUE(read_csv_cache_table(path, table) != nullptr);
  std::ofstream(path, std::ios::app) << "8,1,True,daha,,1\n";
  EXPECT_FALSE(read_csv_cache_table(path, table) != nullptr);
}

// A CSV source saved with its cache written in the background: a whole-table read takes the rows
// held for the write, the preview its columns, and the read ends only once the cache is there;
// chunk for chunk the same names, types, values and missing cells as the written cache's read,
// for every kind of column an upload holds.
TEST_F(SourceQuery, CsvCacheWrittenInTheBackgroundReadsAsTheCache) {
  std::string text = "no,ad,tarih,tutar_tr,oran,onay,bos,karisik\n";
  // Turkish texts (quoted, with separators and quotes), dates and numbers with Turkish marks
  // (both stay text), reals with missing cells, booleans, an empty column, and a column whose
  // later rows turn it into text.
  const char* names[] = {"Çiğdem", "\"Şule \"\"ş\"\"\"", "İğdır ılık", "", "\"Ömer, Ünal\""};
  const std::size_t rows = kBackgroundWriteRows + 1234;
  for (std::size_t i = 0; i < rows; ++i)
    text += std::to_string(i) + "," + names[i % 5] + ",2024-0" + std::to_string(1 + i % 9) + "-1" +
            std::to_string(i % 10) + ",\"1.234," + std::to_string(i % 100) + "\"," +
            (i % 7 == 0 ? "" : std::to_string(i % 13) + ".25") + "," + (i % 2 ? "True" : "False") + ",," +
            (i + 10 < rows ? std::to_string(i) : "metin") + "\n";
  const std::string path = write_upload("siparis_arka.csv", text);
  const std::string table = cache_table_name(csv_table_start(path));
  const auto built = ensure_file_cache_result(path, nullptr, {}, FileCacheWrite::in_background);
  ASSERT_TRUE(built && built->built);
  EXPECT_EQ(built->writing_table, table);
  const std::string id = save("excel", Json{{"database", path}});

  const Json preview = execute_user_query(id, preview_sql("excel", "SELECT * FROM \"" + table + "\""), false);
  auto chunks_of = [&](const std::string& sql) {
    std::vector<vx::frame::Frame> out;
    UserQueryStream s = execute_user_query_stream(id, sql, 50000);
    while (auto chunk = s.next()) out.push_back(std::move(*chunk));
    EXPECT_FALSE(s.failed()) << s.error();
    return out;
  };
  const auto held = chunks_of("SELECT * FROM \"" + table + "\"");
  EXPECT_TRUE(fs::exists(path + ".cache.db")) << "the read ends with the cache written";
  const auto from_cache = chunks_of("SELECT * FROM \"" + table + "\" WHERE 1");
  ASSERT_EQ(held.size(), 2u);
  ASSERT_EQ(held.size(), from_cache.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE("chunk " + std::to_string(i));
    EXPECT_EQ(held[i].columns(), from_cache[i].columns());
    EXPECT_EQ(held[i].dtypes(), from_cache[i].dtypes());
    EXPECT_TRUE(held[i].equals(from_cache[i]));
  }
  EXPECT_EQ(held[0].column("ad").str(1), "Şule \"ş\"");
  EXPECT_EQ(preview["columns"], Json(from_cache[0].columns()));
  EXPECT_EQ(preview["row_count"], 0);
  // Written, the cache is the one the file's later reads know.
  EXPECT_NE(read_csv_cache_table(path, table), nullptr);
}

}  // namespace
}  // namespace vx::query_builder
