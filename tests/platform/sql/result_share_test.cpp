// Thread shares of result memory over DuckDB reads: the chunks are counted at their decoded size
// (long texts by their characters), the read that passes the share fails with the scope's
// message and marks it passed, reads outside a scope are not counted, and what a scope counted
// goes back to the process tally when it ends; a read stopped at its own bound is told apart.
#include <gtest/gtest.h>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/error.h"
#include "platform/sql/result_share.h"

namespace vx::sql::duckdb {
namespace {

TEST(ResultShare, ReadsAreCountedAndTheOnePastTheShareStops) {
  Database db = Database::in_memory();
  Connection con = db.connect();
  // 100,000 rows: a number and a 32-character text, about 7.4 MB once decoded.
  const char* rows = "SELECT range AS k, md5(CAST(range AS VARCHAR)) AS h FROM range(100000)";
  EXPECT_EQ(con.query(rows).fetch_all()[0].ints.size(), 100000u) << "no scope, no bound";
  EXPECT_EQ(result_share_used(), 0u);
  {
    ResultShareScope share(20u << 20, "too large");
    con.query(rows).fetch_all();
    // 9 bytes a number, 32 + 33 a text held outside its string.
    EXPECT_EQ(result_share_used(), 100000u * (9 + 32 + 33));
    EXPECT_EQ(results_held(), result_share_used());
    EXPECT_FALSE(result_share_passed());
    {
      ResultShareScope inner(1, "inner");  // counts against the outer share
      con.query("SELECT 1").fetch_all();
    }
    EXPECT_EQ(result_share_used(), 100000u * (9 + 32 + 33) + 9);
  }
  EXPECT_EQ(results_held(), 0u);
  {
    ResultShareScope share(1u << 20, "The result is too large");
    try {
      con.query(rows).fetch_all();
      ADD_FAILURE() << "the read was not stopped";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::TooLarge);
      EXPECT_STREQ(e.what(), "The result is too large");
    }
    EXPECT_TRUE(result_share_passed());
    // It stopped at the first chunk past the share, not at the end.
    EXPECT_LT(result_share_used(), (1u << 20) + 2048u * 80);
  }
  EXPECT_FALSE(result_share_passed());
  EXPECT_EQ(results_held(), 0u);
  {
    // A read that stops at its own bound refuses without passing the share.
    ResultShareScope share(1u << 20, "The result is too large");
    EXPECT_THROW(refuse_result(), Error);
    EXPECT_TRUE(result_refused());
    EXPECT_FALSE(result_share_passed());
  }
  EXPECT_FALSE(result_refused());
}

// A statement that runs out of the engine's memory or spill room ends with the scope's words for
// that bound, not the engine's; without a scope (or without words for it) the engine's error
// stands. Reads streamed elsewhere are not counted.
TEST(ResultShare, AnEnginesBoundEndsWithTheScopesWordsAndUncountedReadsAreNotCounted) {
  Options options;
  options.threads = 1;
  options.settings = {{"memory_limit", "32MiB"}, {"temp_directory", ""}};
  Database db = Database::in_memory(options);
  Connection con = db.connect();
  const char* needy = "SELECT count(*) FROM (SELECT md5(CAST(range AS VARCHAR)) AS h FROM range(3000000) ORDER BY h)";
  try {
    con.query(needy);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), DUCKDB_ERROR_OUT_OF_MEMORY);
  }
  {
    ResultShareScope share(1u << 30, "too large", "out of memory (32 MB)", "out of spill room");
    try {
      con.query(needy);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::TooLarge);
      EXPECT_STREQ(e.what(), "out of memory (32 MB)");
    }
    EXPECT_TRUE(result_refused());
    EXPECT_EQ(refused_bound_message(), "out of memory (32 MB)");
    EXPECT_FALSE(result_share_passed());
  }
  EXPECT_EQ(refused_bound_message(), "");
  {
    ResultShareScope share(1u << 20, "too large");
    {
      const UncountedReads streamed;
      con.query("SELECT range AS k, md5(CAST(range AS VARCHAR)) AS h FROM range(100000)").fetch_all();
    }
    EXPECT_EQ(result_share_used(), 0u);
    con.query("SELECT 1").fetch_all();
    EXPECT_EQ(result_share_used(), 9u);
  }
}

}  // namespace
}  // namespace vx::sql::duckdb
