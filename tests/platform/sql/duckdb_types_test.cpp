// DuckDB result reading: every logical type through the chunk reader, with NULLs and names.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/error.h"

namespace vx::sql::duckdb {
namespace {

// What the reader should produce for the non-NULL row; `std::monostate` means "DuckDB's own
// CAST(x AS VARCHAR)", which the query computes beside the value.
using Expected = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string>;

// One row of the round-trip table. Both strings are pasted into the query as SQL, so a text
// literal brings its own single quotes, and a literal can also be a list, a struct or a function
// call.
struct Case {
  // Used as the target of the cast, so parameters such as the width and scale of a DECIMAL or the
  // labels of an ENUM belong in it.
  const char* type;
  const char* literal;
  // The alternative held here decides which storage the test demands as well as the value. An
  // integer expectation therefore has to name its exact type, and an empty initialiser selects
  // std::monostate, the first alternative.
  Expected expected;
};

// Infinite timestamps are expected at the ends of the integer range: infinity reads as this value
// and -infinity as its negation, which is one above the smallest int64.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Unsigned types up to UINTEGER fit a signed 64-bit slot; UBIGINT needs the unsigned one, and the
// 128-bit integers and decimals become doubles. Dates count days from 1970-01-01, and times and
// timestamps count microseconds whatever the column's own unit. For example, 13:14:15.5 is 47655
// seconds and a half, so 47655500000. Half a microsecond before the epoch is -500 ns and must give
// -1, where plain integer division would give 0.
const Case kCases[] = {
    {"BOOLEAN", "true", true},
    {"TINYINT", "-128", std::int64_t{-128}},
    {"SMALLINT", "32767", std::int64_t{32767}},
    {"INTEGER", "-2147483648", std::int64_t{-2147483648LL}},
    {"BIGINT", "9223372036854775807", kMax},
    {"UTINYINT", "255", std::int64_t{255}},
    {"USMALLINT", "65535", std::int64_t{65535}},
    {"UINTEGER", "4294967295", std::int64_t{4294967295LL}},
    {"UBIGINT", "18446744073709551615", std::uint64_t{18446744073709551615ULL}},
    {"HUGEINT", "-170141183460469231731687303715884105728", -1.7014118346046923e38},
    {"UHUGEINT", "340282366920938463463374607431768211455", 3.402823669209385e38},
    {"FLOAT", "1.5", 1.5},
    {"DOUBLE", "-0.1", -0.1},
    {"DECIMAL(4,1)", "-123.4", -123.4},
    {"DECIMAL(9,3)", "123456.789", 123456.789},
    {"DECIMAL(18,6)", "-123456789012.345678", -123456789012.345678},
    {"DECIMAL(38,10)", "1234567890123456789.0123456789", 1234567890123456789.0123456789},
    {"VARCHAR", "'grüße ✓, a longer text than twelve bytes'", std::string("grüße ✓, a longer text than twelve bytes")},
    {"VARCHAR", "''", std::string()},
    {"BLOB", "'\\xAA\\x00b'::BLOB", std::string("\xAA\0b", 3)},
    {"DATE", "'2024-02-29'", std::int64_t{19782}},
    {"DATE", "'1969-12-31'", std::int64_t{-1}},
    {"TIME", "'13:14:15.5'", std::int64_t{47655500000}},
    {"TIME_NS", "'13:14:15.123456789'", std::int64_t{47655123456}},
    {"TIMESTAMP", "'2024-01-02 03:04:05.123456'", std::int64_t{1704164645123456}},
    {"TIMESTAMP", "'1900-06-30 12:00:00'", std::int64_t{-2193393600000000}},
    {"TIMESTAMP", "'infinity'", kMax},
    {"TIMESTAMP_S", "'2024-01-02 03:04:05'", std::int64_t{1704164645000000}},
    {"TIMESTAMP_S", "'infinity'", kMax},
    {"TIMESTAMP_MS", "'2024-01-02 03:04:05.123'", std::int64_t{1704164645123000}},
    {"TIMESTAMP_NS", "'2024-01-02 03:04:05.123456789'", std::int64_t{1704164645123456}},
    {"TIMESTAMP_NS", "'1969-12-31 23:59:59.9999995'", std::int64_t{-1}},  // rounded down
    {"TIMESTAMP_NS", "'-infinity'", -kMax},
    {"TIMESTAMPTZ", "'2024-01-02 03:04:05+02'", std::int64_t{1704157445000000}},
    {"INTERVAL", "'1 day 2 hours'", {}},
    {"INTERVAL", "'-1 year'", {}},
    {"INTERVAL", "'14 months 3 days'", {}},
    {"INTERVAL", "'-1 day -00:00:01.5'", {}},
    {"INTERVAL", "'0 seconds'", {}},
    {"INTERVAL", "'100 hours'", {}},
    {"INTERVAL", "'1 year -1 days'", {}},
    {"INTERVAL", "'-2 years -3 months 1 day 0.000001 seconds'", {}},
    {"INTERVAL", "'1 month'", {}},
    {"UUID", "'00000000-0000-0000-0000-000000000001'", {}},
    {"UUID", "'ffffffff-ffff-ffff-ffff-ffffffffffff'", {}},
    {"UUID", "'80000000-0000-0000-0000-000000000000'", {}},
    {"UUID", "'7fffffff-ffff-ffff-ffff-ffffffffffff'", {}},
    {"UUID", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", {}},
    {"ENUM('rot', 'grün', 'blau')", "'grün'", {}},
    {"TIMETZ", "'12:00:00+02'", {}},
    {"TIMETZ", "'12:00:00.5-05:30'", {}},
    {"TIMETZ", "'23:59:59.999999+15:59:59'", {}},
    {"BIT", "'101'", {}},
    {"BIT", "'1010101011'", {}},
    {"BIGNUM", "-123456789012345678901234567890", {}},
    {"BIGNUM", "255", {}},
    {"BIGNUM", "-256", {}},
    {"BIGNUM", "0", {}},
    {"INTEGER[]", "[1, NULL, 3]", std::string("[1, null, 3]")},
    {"VARCHAR[]", "['a\"b', 'c\\d']", std::string("[\"a\\\"b\", \"c\\\\d\"]")},
    {"INTEGER[][]", "[[1], [], NULL]", std::string("[[1], [], null]")},
    {"STRUCT(a INTEGER, \"b c\" VARCHAR)", "{'a': 1, 'b c': 'x'}", std::string("{\"a\": 1, \"b c\": \"x\"}")},
    {"STRUCT(\"select\" INTEGER, Ab INTEGER, \"1a\" INTEGER, \"é\" INTEGER)", "{'select': 1, 'Ab': 2, '1a': 3, 'é': 4}",
     std::string("{\"select\": 1, \"Ab\": 2, \"1a\": 3, \"é\": 4}")},
    {"MAP(VARCHAR, INTEGER)", "MAP {'k': 1, 'l': NULL}", std::string("{\"k\": 1, \"l\": null}")},
    {"MAP(INTEGER, VARCHAR)", "MAP {1: 'a'}", std::string("{\"1\": \"a\"}")},
    {"DOUBLE[2]", "[1.5, 2]", std::string("[1.5, 2]")},
    {"UNION(n INTEGER, s VARCHAR)", "union_value(s := 'x')", std::string("\"x\"")},
    {"STRUCT(d DATE, dec DECIMAL(5,2), b BOOLEAN, f DOUBLE, u UUID, e ENUM('x', 'y'))",
     "{'d': '2024-01-02', 'dec': 1.5, 'b': false, 'f': 'nan', 'u': '00000000-0000-0000-0000-000000000001', 'e': 'y'}",
     std::string("{\"d\": \"2024-01-02\", \"dec\": 1.50, \"b\": false, \"f\": null, "
                 "\"u\": \"00000000-0000-0000-0000-000000000001\", \"e\": \"y\"}")},
    {"STRUCT(h HUGEINT, i INTERVAL, bl BLOB, t TIME)",
     "{'h': -170141183460469231731687303715884105728, 'i': '1 day', 'bl': '\\x01a'::BLOB, 't': '01:02:03'}",
     std::string("{\"h\": -170141183460469231731687303715884105728, \"i\": \"1 day\", \"bl\": \"\\\\x01a\", "
                 "\"t\": \"01:02:03\"}")},
};

// GoogleTest builds a new fixture for each test, so a table created in one test does not exist in
// another.
class DuckdbTypes : public ::testing::Test {
 protected:
  // Declared before the connection because members are initialised in this order and destroyed in
  // reverse: the connection is opened on a live database and goes away first.
  Database db = Database::in_memory();
  Connection con{db};
};

// Sends each table row through one query that returns the value, the engine's name for its type
// and the engine's text for it, so the last two can serve as the reference for the first.
TEST_F(DuckdbTypes, EveryLogicalTypeReadsBackWithNulls) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.literal);
    // The same cast text is used for all three output columns, so the value, its type name and its
    // text describe the same expression.
    std::string cast = std::string("CAST(x AS ") + c.type + ")";
    // The key k fixes the order: the literal is row 0 and the NULL is row 1. The checks below
    // index rows by these positions.
    Result r = con.query("SELECT " + cast + " AS v, typeof(" + cast + ") AS t, CAST(" + cast +
                         " AS VARCHAR) AS s FROM (VALUES (1, " + c.literal + "), (2, NULL)) AS rows(k, x) ORDER BY k");
    ASSERT_EQ(r.column_count(), 3u);
    const ColumnInfo& info = r.columns()[0];
    EXPECT_EQ(info.name, "v");
    auto cols = r.fetch_all();
    ASSERT_EQ(cols[0].size(), 2u);
    // The reader's type name must equal what typeof() returned for the non-NULL row, including any
    // parameters.
    EXPECT_EQ(info.type_name, cols[1].texts[0]);
    // The storage announced for the column has to agree with the general mapping from type to
    // storage; the branches below then check the storage of the filled buffer.
    EXPECT_EQ(info.storage, storage_of(info.type));
    const ColumnBuffer& v = cols[0];
    // Validity is one byte per row, 1 for a value and 0 for NULL, and the NULL count is kept
    // beside it.
    EXPECT_EQ(v.valid, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(v.null_count, 1u);
    // The type of the expectation picks the branch at compile time. A failing ASSERT inside the
    // lambda returns from the lambda alone, so the loop goes on with the next type, whereas one of
    // the ASSERTs above ends the whole test.
    std::visit(
        [&](const auto& want) {
          using T = std::decay_t<decltype(want)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            ASSERT_EQ(v.storage, Storage::Text);
            // Column 2 holds the engine's own VARCHAR cast, so no text has to be written out in
            // the table for these types.
            EXPECT_EQ(v.texts[0], cols[2].texts[0]);
            // A NULL still takes up a slot, filled with an empty text, which keeps values and rows
            // at the same index.
            EXPECT_EQ(v.texts[1], "");
          } else if constexpr (std::is_same_v<T, bool>) {
            ASSERT_EQ(v.storage, Storage::Bool);
            EXPECT_EQ(v.bools[0], want ? 1 : 0);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            ASSERT_EQ(v.storage, Storage::Int64);
            EXPECT_EQ(v.ints[0], want);
            // The slot under a NULL integer holds 0, so validity has to be consulted to tell it
            // from a real zero.
            EXPECT_EQ(v.ints[1], 0);
          } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            ASSERT_EQ(v.storage, Storage::UInt64);
            EXPECT_EQ(v.uints[0], want);
          } else if constexpr (std::is_same_v<T, double>) {
            ASSERT_EQ(v.storage, Storage::Double);
            // Allows a difference of a few units in the last place, since wide integers and
            // decimals are converted to double.
            EXPECT_DOUBLE_EQ(v.doubles[0], want);
          } else {
            ASSERT_EQ(v.storage, Storage::Text);
            EXPECT_EQ(v.texts[0], want);
          }
        },
        c.expected);
  }
}

// Width and scale come from the declared type, not from the digits present: 1.25 needs only two
// decimals, yet the column reports 18 and 3.
TEST_F(DuckdbTypes, DecimalColumnsKeepWidthAndScale) {
  Result r = con.query("SELECT 1.25::DECIMAL(18,3) AS d");
  EXPECT_EQ(r.columns()[0].type, Type::Decimal);
  EXPECT_EQ(r.columns()[0].decimal_width, 18);
  EXPECT_EQ(r.columns()[0].decimal_scale, 3);
}

// Dates and times inside nested values are written as DuckDB writes them.
TEST_F(DuckdbTypes, TemporalValuesInsideListsMatchDuckdbText) {
  // Each second entry is an SQL expression, not necessarily a quoted literal: the BC timestamp is
  // built by adding twelve hours to a date.
  const std::pair<const char*, const char*> cases[] = {
      {"DATE", "'2024-01-02'"},
      {"DATE", "'0044-03-15 (BC)'"},
      {"DATE", "'infinity'"},
      {"TIME", "'13:14:15.000123'"},
      {"TIME_NS", "'13:14:15.123456789'"},
      {"TIMESTAMP", "'2024-01-02 03:04:05.123'"},
      {"TIMESTAMP", "'1969-12-31 23:59:59.5'"},
      {"TIMESTAMP", "CAST('0044-03-15 (BC)' AS DATE) + INTERVAL '12 hours'"},
      {"TIMESTAMP_S", "'2024-01-02 03:04:05'"},
      {"TIMESTAMP_MS", "'2024-01-02 03:04:05.5'"},
      {"TIMESTAMP_NS", "'2024-01-02 03:04:05.123456789'"},
      {"TIMESTAMP_NS", "'1969-12-31 23:59:59.999999999'"},
      {"TIMESTAMP", "'-infinity'"},
      {"TIMESTAMPTZ", "'2024-01-02 03:04:05+00'"},
      {"INTERVAL", "'-3 days 04:00:00'"},
      {"TIMETZ", "'01:02:03-01'"},
      {"BIT", "'0110'"},
  };
  try {
    // Fixes the session's zone so that the text of the TIMESTAMPTZ case does not depend on the
    // machine running the test.
    con.execute("SET TimeZone = 'UTC'");
  } catch (const Error&) {
    // Without the time-zone extension DuckDB writes UTC anyway.
  }
  for (const auto& [type, literal] : cases) {
    SCOPED_TRACE(std::string(type) + " " + literal);
    std::string cast = std::string("CAST(") + literal + " AS " + type + ")";
    auto cols = con.query("SELECT [" + cast + "], CAST(" + cast + " AS VARCHAR)").fetch_all();
    // Column 1 is the engine's text for the bare value. Inside a list the same text must appear as
    // a quoted string, so a date becomes ["2024-01-02"].
    EXPECT_EQ(cols[0].texts[0], "[\"" + cols[1].texts[0] + "\"]");
  }
}

// Reads enough rows to cross several chunk borders, with NULLs at different intervals in two
// columns, so an offset or validity error at a border shows up as a wrong row.
TEST_F(DuckdbTypes, ManyChunksKeepValuesAndNullsInPlace) {
  Result r = con.query(
      "SELECT CASE WHEN i % 7 = 0 THEN NULL ELSE i END AS x, "
      "CASE WHEN i % 5 = 0 THEN NULL ELSE 'value number ' || i END AS s, i % 3 = 0 AS b "
      "FROM range(10000) t(i) ORDER BY i");
  EXPECT_EQ(r.row_count(), 10000u);
  // One buffer per column, created before the loop and extended by every chunk, so row numbers run
  // on across chunks.
  std::vector<ColumnBuffer> cols = r.make_buffers();
  std::size_t chunks = 0;
  for (Chunk& chunk : r) {
    ++chunks;
    ASSERT_LE(chunk.size(), 2048u);
    for (std::size_t c = 0; c < chunk.column_count(); ++c) chunk.append_to(c, cols[c]);
  }
  // At no more than 2048 rows a chunk, 10000 rows need at least five.
  EXPECT_GE(chunks, 5u);
  ASSERT_EQ(cols[0].size(), 10000u);
  std::size_t x_nulls = 0;
  std::size_t s_nulls = 0;
  for (std::int64_t i = 0; i < 10000; ++i) {
    std::size_t row = static_cast<std::size_t>(i);
    // Row 2048, the first after a full chunk of 2048, shows the pattern: 2048 % 7 is 4 and 2048 %
    // 5 is 3, so both x and s must hold values there, while row 2100 is NULL in both.
    ASSERT_EQ(cols[0].is_null(row), i % 7 == 0) << i;
    if (i % 7 != 0) {
      ASSERT_EQ(cols[0].ints[row], i);
    }
    x_nulls += i % 7 == 0;
    ASSERT_EQ(cols[1].is_null(row), i % 5 == 0) << i;
    if (i % 5 != 0) {
      ASSERT_EQ(cols[1].texts[row], "value number " + std::to_string(i));
    }
    s_nulls += i % 5 == 0;
    ASSERT_EQ(cols[2].bools[row], i % 3 == 0 ? 1 : 0);
  }
  // The counts summed over all chunks must match those taken row by row; the boolean column is
  // never NULL.
  EXPECT_EQ(cols[0].null_count, x_nulls);
  EXPECT_EQ(cols[1].null_count, s_nulls);
  EXPECT_EQ(cols[2].null_count, 0u);
  EXPECT_FALSE(r.next_chunk().has_value());  // a result is read once
}

TEST_F(DuckdbTypes, ColumnNamesAndStatementsWithoutRows) {
  Result r = con.query("SELECT 1 AS \"Größe\", 'a' AS second");
  EXPECT_EQ(r.columns()[0].name, "Größe");
  // Lookup by name gives the zero-based position, and an unknown name throws instead of returning
  // a marker value.
  EXPECT_EQ(r.column_index("second"), 1u);
  EXPECT_THROW(r.column_index("third"), Error);

  con.execute("CREATE TABLE t (i INTEGER)");
  EXPECT_EQ(con.query("INSERT INTO t SELECT * FROM range(5)").rows_changed(), 5u);
  // The table holds 0 to 4 after the insert, so the condition matches 3 and 4.
  EXPECT_EQ(con.query("UPDATE t SET i = i + 1 WHERE i > 2").rows_changed(), 2u);
  // A type of the engine the reader does not know is refused, naming its column.
  try {
    con.query("SELECT CAST(1 AS VARIANT) AS t");
    FAIL() << "read a type the reader cannot know";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"t\""), std::string::npos) << e.what();
  }
  // A bare NULL is typed INTEGER by DuckDB and reads as a NULL integer.
  auto cols = con.query("SELECT NULL AS n").fetch_all();
  EXPECT_EQ(cols[0].null_count, 1u);
}

}  // namespace
}  // namespace vx::sql::duckdb
