// Thread time limits on DuckDB statements: a long statement ends at the deadline with the
// scope's message, later statements fail at once, and the scope's end lifts the limit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/error.h"
#include "platform/sql/statement_deadline.h"

namespace vx::sql::duckdb {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kMinutesOfWork =
    "SELECT count(*) FROM range(200000) a(x), range(200000) b(y) WHERE (a.x + b.y) % 1000003 = 7";

TEST(StatementDeadline, LongStatementsEndAtTheDeadlineWithTheScopesMessage) {
  Database db = Database::in_memory();
  Connection con = db.connect();
  struct Case {
    const char* name;
    bool prepared;
  };
  for (const Case c : {Case{"text", false}, Case{"prepared", true}}) {
    SCOPED_TRACE(c.name);
    const auto started = Clock::now();
    DeadlineScope scope(300ms, "The query timed out");
    try {
      if (c.prepared) {
        con.query(kMinutesOfWork, {});
      } else {
        con.query(kMinutesOfWork);
      }
      ADD_FAILURE() << "the statement was not stopped";
    } catch (const Error& e) {
      EXPECT_TRUE(e.is_timed_out()) << e.what();
      EXPECT_STREQ(e.what(), "The query timed out");
    }
    EXPECT_LT(Clock::now() - started, 10s);
    // After the deadline nothing more runs in the scope, not even a short statement.
    try {
      con.query("SELECT 1");
      ADD_FAILURE() << "a statement ran after the deadline";
    } catch (const Error& e) {
      EXPECT_TRUE(e.is_timed_out());
    }
  }
  // Outside the scope the connection works as before.
  EXPECT_EQ(con.query("SELECT 42").fetch_all().size(), 1u);
}

TEST(StatementDeadline, ShortStatementsAndOtherThreadsAreUntouched) {
  Database db = Database::in_memory();
  Connection con = db.connect();
  DeadlineScope outer(10s, "outer");
  {
    DeadlineScope inner(1h, "inner");  // an inner scope never extends the outer deadline
    EXPECT_EQ(deadline_message(), "outer");
  }
  for (int i = 0; i < 50; ++i) con.query("SELECT 1");
  std::string other_thread_message = "unset";
  std::thread([&] { other_thread_message = deadline_message(); }).join();
  EXPECT_EQ(other_thread_message, "");
  EXPECT_FALSE(deadline_passed());
}

}  // namespace
}  // namespace vx::sql::duckdb
