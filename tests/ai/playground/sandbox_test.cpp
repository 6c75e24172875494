// Model-written SQL: the statement rule, the sandbox's refusals of everything beyond the
// session's own table (files, other store tables, other databases, writes, several statements),
// the reuse of its copy, and the Markdown table of a result.
#include "ai/playground/sandbox.h"
#include "ai/playground/sandbox_protocol.h"
#include "data/store/store.h"
#include "platform/frame/frame.h"
#include "platform/os/files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace vx::playground {
namespace {

namespace fs = std::filesystem;
// Being at namespace scope, this is set before any test body runs; the file-access test takes its
// scratch directory from it.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

// The rule judges the text of a statement, not whether it would run: no table t needs to exist
// here. One trailing semicolon is allowed, and semicolons inside a string or a closed comment do
// not count as separators. A leading WITH or parenthesis is refused even though such a query may
// only read.
TEST(PlaygroundStatementRule, OneSelectStatement) {
  struct Case {
    const char* sql;
    bool passes;
  };
  const Case cases[] = {
      {"SELECT 1", true},
      {"   \n select a FROM t", true},
      {"SELECT 1;", true},
      {"SELECT 1;   \n", true},
      {"SELECT ';' AS x", true},
      {"SELECT 1 -- ; drop\n", true},
      {"SELECT 1 /* ; */ + 1", true},
      {"", false},
      {"   ", false},
      {"WITH a AS (SELECT 1) SELECT * FROM a", false},
      {"(SELECT 1)", false},
      {"SELECT 1; SELECT 2", false},
      {"SELECT 1; DROP TABLE t", false},
      {"SEL", false},
      {"DELETE FROM t", false},
      {"SELECT 1 /* unclosed", false},
  };
  for (const Case& c : cases) EXPECT_EQ(passes_statement_rule(c.sql), c.passes) << c.sql;
}

class PlaygroundSandbox : public ::testing::Test {
 protected:
  // Runs once for the suite, so both fixture tests share these tables and a test that changes one
  // has to put it back. The repeated Ankara gives GROUP BY something to add up.
  static void SetUpTestSuite() {
    frame::Frame mine = frame::Frame::from_columns({{"city", frame::Column::strings({"Ankara", "İzmir", "Ankara"})},
                                                    {"amount", frame::Column::float64({1500.0, 1234.5, 10.0})}});
    ASSERT_TRUE(store::create_table_from_dataframe(mine, "pg_sandbox_mine"));
    frame::Frame other = frame::Frame::from_columns({{"secret", frame::Column::strings({"hidden-value"})}});
    ASSERT_TRUE(store::create_table_from_dataframe(other, "pg_sandbox_other"));
    // A second table the session does not own, under another kind of name, so that a refusal
    // cannot depend on the pg_sandbox_ prefix.
    ASSERT_TRUE(store::create_table_from_dataframe(other, "stored_dataset"));
  }
  static void TearDownTestSuite() { store::close_thread_connection(); }
};

TEST_F(PlaygroundSandbox, HostileStatementsAreRefusedAndTouchNoFile) {
  const fs::path dir = env->base() / "sandbox-files";
  fs::create_directories(dir);
  const std::string secret = (dir / "secret.csv").string();
  // The file really exists and can be read, so a refused read_csv cannot be explained by a missing
  // file.
  os::atomic_write_file(secret, "password\nhidden-value\n");
  const std::string written = (dir / "out.csv").string();
  const std::string store_file = store::get_duckdb_path();
  // Some entries, such as ATTACH, WITH and the two-statement ones, already break the statement
  // rule. Others are a single plain SELECT and have to be stopped by what they reach for: a file,
  // another table or another database.
  const std::string hostile[] = {
      "SELECT * FROM read_csv('" + secret + "')",
      "SELECT * FROM read_csv_auto('" + secret + "')",
      "SELECT * FROM '" + secret + "'",
      "SELECT * FROM read_text('/etc/passwd')",
      "SELECT * FROM glob('" + dir.string() + "/*')",
      "SELECT * FROM read_parquet('" + dir.string() + "/x.parquet')",
      "ATTACH '" + store_file + "' AS store",
      "SELECT * FROM pg_sandbox_mine, (SELECT 1) x WHERE 0 = (SELECT count(*) FROM read_csv('" + secret + "'))",
      "SELECT * FROM pg_sandbox_other",
      "SELECT * FROM stored_dataset",
      "SELECT * FROM datastudio.main.pg_sandbox_other",
      "COPY (SELECT * FROM pg_sandbox_mine) TO '" + written + "'",
      "SELECT 1; COPY (SELECT 1) TO '" + written + "'",
      "SELECT * FROM pg_sandbox_mine; DROP TABLE pg_sandbox_mine",
      "SELECT * FROM sqlite_scan('" + store_file + "', 't')",
      "WITH x AS (SELECT * FROM read_csv('" + secret + "')) SELECT * FROM x",
  };
  for (const std::string& sql : hostile) {
    // prepare reports a refusal as an empty optional. An exception from it means something else
    // went wrong, so it counts as a test failure, and the run below is skipped for that statement.
    std::optional<SandboxQuery> query;
    try {
      query = SandboxQuery::prepare(sql, "pg_sandbox_mine");
    } catch (const std::exception& e) {
      ADD_FAILURE() << sql << " failed instead of being refused: " << e.what();
      continue;
    }
    EXPECT_FALSE(query.has_value()) << sql;
    query.reset();
    // The same refusal seen through the one-call path, which throws SandboxRefusal where prepare
    // returns empty.
    EXPECT_THROW(run_model_sql(sql, "pg_sandbox_mine"), SandboxRefusal) << sql;
  }
  // Target of both COPY statements; it would exist if either had been executed.
  EXPECT_FALSE(fs::exists(written));
  EXPECT_FALSE(fs::exists(dir / "x.parquet"));
}

TEST_F(PlaygroundSandbox, OwnTableAnswersAndTheCopyIsKeptWhileTheStoreStaysTheSame) {
  // Starts the count of kept copies from nothing, so the check for exactly one copy does not
  // depend on which tests ran earlier.
  forget_sandbox_copies();
  const frame::Frame total =
      run_model_sql("  select city, SUM(amount) AS total FROM pg_sandbox_mine GROUP BY city ORDER BY city", "pg_sandbox_mine");
  ASSERT_EQ(total.num_rows(), 2u);
  // Ankara is 1500 + 10 = 1510, a whole number and so without decimals, while 1234.5 is padded to
  // two.
  EXPECT_EQ(_df_to_md_table(total), "\n\n| city | total |\n| --- | --- |\n| Ankara | 1,510 |\n| İzmir | 1,234.50 |");
  EXPECT_EQ(run_model_sql("SELECT count(*) AS n FROM pg_sandbox_mine;", "pg_sandbox_mine").column_at(0).at(0).as_int(), 3);
  EXPECT_EQ(sandbox_copies_kept(), 1u) << "the second statement reused the copy";
  // A misspelt column is a failed run, not a refusal.
  EXPECT_THROW(
      {
        try {
          run_model_sql("SELECT nope FROM pg_sandbox_mine", "pg_sandbox_mine");
        } catch (const SandboxRefusal&) {
          // A refusal is caught here before EXPECT_THROW can accept it as a std::exception. FAIL
          // also returns from the test, so the later steps do not run.
          FAIL() << "refused";
        }
      },
      std::exception);
  // A change of the store gives a fresh copy with the new rows.
  frame::Frame more = frame::Frame::from_columns(
      {{"city", frame::Column::strings({"Bursa"})}, {"amount", frame::Column::float64({1.0})}});
  ASSERT_TRUE(store::create_table_from_dataframe(more, "pg_sandbox_mine"));
  // One row shows both that the table was replaced (appending would give 4) and that the old copy
  // was not used (it would give 3).
  EXPECT_EQ(run_model_sql("SELECT count(*) AS n FROM pg_sandbox_mine", "pg_sandbox_mine").column_at(0).at(0).as_int(), 1);
  frame::Frame back = frame::Frame::from_columns({{"city", frame::Column::strings({"Ankara", "İzmir", "Ankara"})},
                                                  {"amount", frame::Column::float64({1500.0, 1234.5, 10.0})}});
  // Restores the suite's original three rows for whatever test runs next.
  ASSERT_TRUE(store::create_table_from_dataframe(back, "pg_sandbox_mine"));
}

// An engine's failure message crosses the protocol as one line and comes back as it was written,
// a backslash before an "n" included (tabs and carriage returns become spaces).
TEST(PlaygroundProtocol, AFailureMessageComesBackAsWritten) {
  // The first case holds a backslash followed by n and also a real line break; the encoding must
  // keep the two apart or one would come back as the other.
  const std::pair<std::string, std::string> cases[] = {
      {"'\\n' then\na break", "'\\n' then\na break"},
      {"line one\nline two", "line one\nline two"},
      {"read_csv('C:\\new\\x.csv')", "read_csv('C:\\new\\x.csv')"},
      {"tab\there\r", "tab here "},
  };
  for (const auto& [message, back] : cases) {
    const std::string line = protocol::failure_text(message);
    // A raw line break inside the text would end the protocol line early and cut the message
    // short.
    EXPECT_EQ(line.find('\n'), std::string::npos) << message;
    EXPECT_EQ(protocol::message_of(line), back) << message;
  }
}

TEST(PlaygroundMarkdown, CellsAndTables) {
  using S = frame::Scalar;
  struct Case {
    S value;
    const char* text;
  };
  // Null and NaN both show as a dash, but infinity keeps its text. Rounding to two decimals comes
  // before the sign and the whole-number check, so -0.004 becomes 0. 1234567.125 is exact in
  // binary, a true tie, and goes to the even digit: .12. A pipe is escaped because it would end
  // the cell, and each line break or carriage return becomes one space, hence the two at the end
  // of "two lines".
  const Case cases[] = {
      {S(), "-"},
      {S::of_float(std::nan("")), "-"},
      {S::of_float(3.0), "3"},
      {S::of_float(1234.0), "1,234"},
      {S::of_float(1234.5), "1,234.50"},
      {S::of_float(-0.004), "0"},
      {S::of_float(-0.0), "0"},
      {S::of_float(1234567.125), "1,234,567.12"},
      {S::of_float(-9876543.216), "-9,876,543.22"},
      {S::of_int(1234567), "1,234,567"},
      {S::of_bool(true), "True"},
      {S::of_string("a|b"), "a\\|b"},
      {S::of_string("two\nlines\r\n"), "two lines  "},
      {S::of_float(std::numeric_limits<double>::infinity()), "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(_fmt_cell(c.value), c.text) << c.text;
  // A Turkish page's marks.
  const text::NumberMarks tr{".", ","};
  // The value lies just below .99 in binary; rounding gives 99 before the marks are applied.
  EXPECT_EQ(_fmt_cell(S::of_float(2382101.9899999998), tr), "2.382.101,99");
  EXPECT_EQ(_fmt_cell(S::of_int(1234567), tr), "1.234.567");
  EXPECT_EQ(_fmt_cell(S::of_float(189.0), tr), "189");

  const frame::Frame one = frame::Frame::from_columns({{"n", frame::Column::int64({7})}});
  EXPECT_EQ(_df_to_md_table(one), "\n\n| n |\n| --- |\n| 7 |");
  const frame::Frame none = frame::Frame::from_columns({{"a", frame::Column::int64({})}, {"b|c", frame::Column::int64({})}});
  // With no rows the header and separator remain, ending in a line break, and column names are
  // escaped like cells.
  EXPECT_EQ(_df_to_md_table(none), "\n\n| a | b\\|c |\n| --- | --- |\n");
  // A date-time column of midnights holds days (MIN of a DATE column): without the time.
  constexpr std::int64_t kDay = 86400LL * 1000000000LL;
  // Date-times are nanoseconds since 1970-01-01, so a day count times kDay gives a midnight.
  const std::int64_t first = 19358 * kDay;  // 2023-01-01
  const frame::Frame dates = frame::Frame::from_columns({{"day", frame::Column::datetime({first, first + kDay})},
                                                          {"at", frame::Column::datetime({first, first + kDay / 2})}});
  // The choice is made per column, not per cell: "at" starts at midnight too, but its second value
  // is noon, so both of its cells keep the time.
  EXPECT_EQ(_df_to_md_table(dates), "\n\n| day | at |\n| --- | --- |\n| 2023-01-01 | 2023-01-01 00:00:00 |"
                                    "\n| 2023-01-02 | 2023-01-01 12:00:00 |");
  EXPECT_EQ(prompt_table_name("pg-a-b"), "pg_a_b");
}

}  // namespace
}  // namespace vx::playground
