// Registered table sources: in-memory columns read by SQL under a name on one connection.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sql/duckdb_appender.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/error.h"

namespace vx::sql::duckdb {
namespace {

// A column of a test table: values per row as sql::Value (NULL allowed), plus for fixed-width
// types the storage value written into DuckDB's vector.
struct TestColumn {
  std::string name;
  Type type;
  // Integer types of each width, and the TIME and TIMESTAMP_S, _MS and _NS columns, hold their
  // values as std::int64_t here; Float and Double both hold a double. VectorSource narrows them on
  // writing.
  std::vector<Value> values;
};

// T must be the column's storage type, not the type the Value holds: the engine refuses an
// std::int64_t written to an INTEGER column, as WrongValueTypeForAColumnIsRefused shows.
template <class T>
void put(TableChunk& chunk, std::size_t c, std::size_t row, T v) {
  chunk.values<T>(c)[row] = v;
}

// Backed by plain vectors, the way a data frame backs one.
class VectorSource : public TableSource {
 public:
  explicit VectorSource(std::vector<TestColumn> columns) : columns_(std::move(columns)) {}

  std::vector<SourceColumn> columns() const override {
    std::vector<SourceColumn> out;
    for (const auto& c : columns_) out.push_back({c.name, c.type});
    return out;
  }
  // The first column's length stands for all: fill() indexes each column with the same row
  // numbers, so no column may be shorter than the first.
  std::size_t row_count() const override { return columns_.empty() ? 0 : columns_[0].values.size(); }

  void fill(TableChunk& chunk, std::size_t offset, std::size_t count) const override {
    // fill() is const, so the counters are mutable; they are atomic so that calls from different
    // threads are all counted.
    ++fills;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      // A column the statement does not read is skipped, and its bit stays clear in wanted_mask.
      if (!chunk.wanted(c)) continue;
      wanted_mask |= 1u << c;
      // `r` counts from the start of the chunk, `offset + r` from the start of the source: with
      // offset 2048, row 2048 of the column goes to slot 0.
      for (std::size_t r = 0; r < count; ++r) write(chunk, c, r, columns_[c].values[offset + r]);
    }
  }

  mutable std::atomic<int> fills{0};
  mutable std::atomic<unsigned> wanted_mask{0};

 private:
  void write(TableChunk& chunk, std::size_t c, std::size_t r, const Value& v) const {
    // Nulls leave before the switch, because std::get for the column's type would throw on a null
    // Value.
    if (is_null(v)) {
      chunk.set_null(c, r);
      return;
    }
    switch (columns_[c].type) {
      case Type::Boolean: put(chunk, c, r, std::get<bool>(v)); break;
      case Type::TinyInt: put(chunk, c, r, static_cast<std::int8_t>(std::get<std::int64_t>(v))); break;
      case Type::SmallInt: put(chunk, c, r, static_cast<std::int16_t>(std::get<std::int64_t>(v))); break;
      case Type::Integer: put(chunk, c, r, static_cast<std::int32_t>(std::get<std::int64_t>(v))); break;
      case Type::UTinyInt: put(chunk, c, r, static_cast<std::uint8_t>(std::get<std::int64_t>(v))); break;
      case Type::USmallInt: put(chunk, c, r, static_cast<std::uint16_t>(std::get<std::int64_t>(v))); break;
      case Type::UInteger: put(chunk, c, r, static_cast<std::uint32_t>(std::get<std::int64_t>(v))); break;
      // The value passes through std::int64_t, so a test column cannot state a UBIGINT above 2^63
      // - 1 as a positive number.
      case Type::UBigInt: put(chunk, c, r, static_cast<std::uint64_t>(std::get<std::int64_t>(v))); break;
      // These four are stored as a plain 64-bit count in the column's own unit, so the number goes
      // in unscaled. TIMESTAMP and TIMESTAMPTZ are 64-bit too, but their Value is a Timestamp that
      // must be unwrapped.
      case Type::BigInt:
      case Type::Time:
      case Type::TimestampS:
      case Type::TimestampMs:
      case Type::TimestampNs:
        put(chunk, c, r, std::get<std::int64_t>(v));
        break;
      case Type::Timestamp:
      case Type::TimestampTz: put(chunk, c, r, std::get<Timestamp>(v).micros); break;
      case Type::Float: put(chunk, c, r, static_cast<float>(std::get<double>(v))); break;
      case Type::Double: put(chunk, c, r, std::get<double>(v)); break;
      case Type::Date: put(chunk, c, r, std::get<Date>(v).days); break;
      case Type::Interval: put(chunk, c, r, std::get<Interval>(v)); break;
      // Text and bytes share set_text(); a VARCHAR must be valid UTF-8, while a BLOB may hold any
      // bytes, NUL included.
      case Type::Varchar: chunk.set_text(c, r, std::get<std::string>(v)); break;
      case Type::Blob: chunk.set_text(c, r, std::get<Blob>(v).bytes); break;
      default: throw std::logic_error("type not in the test source");
    }
  }

  std::vector<TestColumn> columns_;
};

// Rows count up from `start`, with the label carrying the same number as x, so a row can be
// checked against itself: numbers(3, 9999) gives x 9999, 10000, 10001 and labels "row 9999" to
// "row 10001".
std::shared_ptr<VectorSource> numbers(std::int64_t n, std::int64_t start = 1) {
  TestColumn x{"x", Type::BigInt, {}};
  TestColumn label{"label", Type::Varchar, {}};
  for (std::int64_t i = 0; i < n; ++i) {
    x.values.push_back(start + i);
    label.values.push_back("row " + std::to_string(start + i));
  }
  return std::make_shared<VectorSource>(std::vector<TestColumn>{x, label});
}

// Reads the integer buffer alone, so the SQL must yield an integer of 64 bits or fewer. A sum over
// BIGINT is a HUGEINT and comes back as a double, hence the ::BIGINT casts in the callers. An
// empty result throws from at().
std::int64_t scalar_int(Connection& con, std::string_view sql) {
  auto cols = con.query(sql).fetch_all();
  return cols.at(0).ints.at(0);
}

class DuckdbTableSource : public ::testing::Test {
 protected:
  // Declared before `con`, so the connection is destroyed first and the database after it.
  Database db = Database::in_memory();
  Connection con{db};
};

TEST_F(DuckdbTableSource, AggregatesAndJoinsReadTheRegisteredRows) {
  auto source = numbers(10000);
  SourceRegistration reg = con.register_source("temp_df_view", source);
  // 1 + 2 + ... + 10000 = 10000 * 10001 / 2 = 50005000.
  EXPECT_EQ(scalar_int(con, "SELECT sum(x)::BIGINT FROM temp_df_view"), 50005000);
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM TEMP_DF_VIEW"), 10000);  // names are case-insensitive

  // range() leaves out its upper end, so k runs from 1 to 10000 and each x meets exactly one row
  // of dim.
  con.execute("CREATE TABLE dim AS SELECT range AS k, CASE WHEN range % 2 = 0 THEN 'even' ELSE 'odd' END AS kind "
              "FROM range(1, 10001)");
  auto cols = con.query("SELECT kind, count(*), sum(v.x) FROM temp_df_view v JOIN dim ON dim.k = v.x "
                        "GROUP BY kind ORDER BY kind").fetch_all();
  EXPECT_EQ(cols[0].texts, (std::vector<std::string>{"even", "odd"}));
  EXPECT_EQ(cols[1].ints, (std::vector<std::int64_t>{5000, 5000}));
  // The sums are not cast, so they arrive as doubles. Even: 2 + 4 + ... + 10000 = 5000 * 5001 =
  // 25005000; odd: 1 + 3 + ... + 9999 = 5000 * 5000 = 25000000.
  EXPECT_EQ(cols[2].doubles, (std::vector<double>{25005000, 25000000}));

  // Two sources in one statement, and through a prepared statement.
  SourceRegistration other = con.register_source("other_df", numbers(3, 9999));
  // other_df holds 9999, 10000 and 10001; temp_df_view ends at 10000, so two rows match.
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM temp_df_view JOIN other_df USING (x)"), 2);
  PreparedStatement s = con.prepare("SELECT label FROM temp_df_view WHERE x = $1");
  s.bind(1, std::int64_t{42});
  EXPECT_EQ(s.execute().fetch_all()[0].texts.at(0), "row 42");
}

TEST_F(DuckdbTableSource, OnlyTheColumnsAStatementReadsAreFilled) {
  auto source = numbers(5000);
  SourceRegistration reg = con.register_source("t", source);
  EXPECT_EQ(con.query("SELECT label FROM t WHERE label = 'row 4999'").fetch_all()[0].texts.at(0), "row 4999");
  // Bit 1 is label; bit 0, x, stays clear because the statement never names it.
  EXPECT_EQ(source->wanted_mask.load(), 2u);
  EXPECT_EQ(source->fills.load(), 3);  // 5000 rows in chunks of 2048
}

// Rows kept in parts: no fill() may span two of them.
class PartedSource : public TableSource {
 public:
  // `ends` lists where each part stops, exclusive and ascending; rows after the last entry form
  // one more part, up to row_count().
  PartedSource(std::shared_ptr<VectorSource> rows, std::vector<std::size_t> ends)
      : rows_(std::move(rows)), ends_(std::move(ends)) {}
  std::vector<SourceColumn> columns() const override { return rows_->columns(); }
  std::size_t row_count() const override { return rows_->row_count(); }
  // The most rows one fill() may take from `offset`. With ends 1, 1000, 2048 and 7001: 1 row from
  // offset 0, 999 from offset 1, 4953 from 2048, which is more than one vector holds.
  std::size_t rows_at_once(std::size_t offset) const override { return end_of_part(offset) - offset; }
  void fill(TableChunk& chunk, std::size_t offset, std::size_t count) const override {
    // Counted instead of thrown, so the read goes on and the test can check both the rows and the
    // count afterwards.
    if (offset + count > end_of_part(offset)) ++spanning;
    rows_->fill(chunk, offset, count);
  }
  mutable std::atomic<int> spanning{0};

 private:
  // The first end beyond `offset` wins, so an offset equal to an end already belongs to the next
  // part: 1000 gives 2048, not 1000.
  std::size_t end_of_part(std::size_t offset) const {
    for (std::size_t end : ends_)
      if (offset < end) return end;
    return row_count();
  }
  std::shared_ptr<VectorSource> rows_;
  std::vector<std::size_t> ends_;
};

TEST_F(DuckdbTableSource, ASourceInPartsIsReadInOrderWithoutAFillSpanningTwoParts) {
  // Parts of one row, of less and of more than a vector, ending on and off a vector's end.
  const std::vector<std::size_t> ends = {1, 1000, 2048, 7001};
  // 9000 rows reach past the last end, 7001, so the closing part of 1999 rows is covered too.
  auto scanned = std::make_shared<PartedSource>(numbers(9000), ends);
  {
    SourceRegistration reg = con.register_source("parted", scanned);
    con.execute("CREATE TABLE scanned AS SELECT * FROM parted");
  }
  con.execute("CREATE TABLE appended (x BIGINT, label VARCHAR)");
  // The same rows and parts again, this time read by the appender instead of by a scan in SQL, so
  // both readers are held to rows_at_once().
  PartedSource appended_rows(numbers(9000), ends);
  {
    Appender appender(con, "appended");
    appender.append_rows(appended_rows);
    appender.close();
  }
  for (const char* table : {"scanned", "appended"}) {
    SCOPED_TRACE(table);
    const std::string t = table;
    // The count comes first because the next check counts wrong rows and would pass on an empty
    // table. There, rowid starts at 0 and x at 1, so x = rowid + 1 holds only if the order was
    // kept.
    EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM " + t), 9000);
    // The table's own order is the source's, values whole.
    EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM " + t + " WHERE x <> rowid + 1 OR label <> 'row ' || x"), 0);
  }
  EXPECT_EQ(scanned->spanning.load(), 0);
  EXPECT_EQ(appended_rows.spanning.load(), 0);
}

TEST_F(DuckdbTableSource, EverySupportedTypeSurvivesCreateTableAs) {
  // More than two vectors of 2048 rows, so values and nulls are also checked where one chunk ends
  // and the next begins.
  const std::size_t rows = 5000;
  std::vector<TestColumn> cols = {
      {"b", Type::Boolean, {}},       {"ti", Type::TinyInt, {}},      {"si", Type::SmallInt, {}},
      {"i", Type::Integer, {}},       {"bi", Type::BigInt, {}},       {"uti", Type::UTinyInt, {}},
      {"usi", Type::USmallInt, {}},   {"ui", Type::UInteger, {}},     {"ubi", Type::UBigInt, {}},
      {"f", Type::Float, {}},         {"d", Type::Double, {}},        {"v", Type::Varchar, {}},
      {"bl", Type::Blob, {}},         {"dt", Type::Date, {}},         {"tm", Type::Time, {}},
      {"ts", Type::Timestamp, {}},    {"ts_s", Type::TimestampS, {}}, {"ts_ms", Type::TimestampMs, {}},
      {"ts_ns", Type::TimestampNs, {}}, {"tstz", Type::TimestampTz, {}}, {"iv", Type::Interval, {}},
  };
  for (std::size_t r = 0; r < rows; ++r) {
    auto i = static_cast<std::int64_t>(r);
    // Rows 1, 4, 7 and so on are null in every column; being a step of three, the nulls fall on
    // odd and even rows alike.
    bool null_row = r % 3 == 1;
    auto v = [&](Value x) { return null_row ? Value(null) : x; };
    cols[0].values.push_back(v(r % 2 == 0));
    // Runs from -100 to 99, inside TINYINT's -128 to 127.
    cols[1].values.push_back(v(std::int64_t{-100 + static_cast<std::int64_t>(r % 200)}));
    cols[2].values.push_back(v(std::int64_t{-30000 + i}));
    cols[3].values.push_back(v(std::int64_t{-2000000000 + i}));
    // Close to the BIGINT maximum of about 9.22e18 and far above 2^53, so a detour through a
    // double would lose the last digits.
    cols[4].values.push_back(v(std::int64_t{9000000000000000000LL} + i));
    cols[5].values.push_back(v(std::int64_t{static_cast<std::int64_t>(r % 256)}));
    // 60000 to 64999 fits 16 bits only when unsigned; read as signed, it would come back negative.
    // The UINTEGER values from 4000000000 do the same for 32 bits.
    cols[6].values.push_back(v(std::int64_t{60000} + static_cast<std::int64_t>(r % 5000)));
    cols[7].values.push_back(v(std::int64_t{4000000000LL} + i));
    cols[8].values.push_back(v(std::int64_t{1} << 62));
    // Halves up to 2499.5 are exact in a float, which lets the check below compare with the double
    // for equality. Steps of 0.1 would not survive the narrowing, so they are used for DOUBLE
    // alone.
    cols[9].values.push_back(v(0.5 * i));
    cols[10].values.push_back(v(-0.1 * i));
    // DuckDB keeps strings of up to 12 bytes inside the vector entry and longer ones elsewhere;
    // odd rows take the first way, even rows the second, with a non-ASCII letter.
    cols[11].values.push_back(v(r % 2 ? std::string("kurz") : "ein längerer Text Nummer " + std::to_string(r)));
    // The length 2 is needed: without it the string would end at the leading NUL and be empty. The
    // bytes are no valid UTF-8, which a BLOB must allow.
    cols[12].values.push_back(v(Blob{std::string("\0\xff", 2) + std::to_string(r)}));
    cols[13].values.push_back(v(Date{static_cast<std::int32_t>(19000 + i)}));
    cols[14].values.push_back(v(std::int64_t{3600000000LL} + i));
    cols[15].values.push_back(v(Timestamp{1704164645123456 + i}));
    cols[16].values.push_back(v(std::int64_t{1704164645} + i));
    cols[17].values.push_back(v(std::int64_t{1704164645123} + i));
    // Steps of 1000 ns, so each row still differs by one microsecond after the check below divides
    // by 1000.
    cols[18].values.push_back(v(std::int64_t{1704164645123456789} + i * 1000));
    // Zero and below: moments at and before the epoch.
    cols[19].values.push_back(v(Timestamp{-i}));
    // Months run from 0 to 12, which reaches each wording the check below tells apart: none, "1
    // month", "N months" and "1 year".
    cols[20].values.push_back(v(Interval{static_cast<std::int32_t>(r % 13), 2, i}));
  }
  // The source gets a copy of `cols`; the original stays here to compare with.
  SourceRegistration reg = con.register_source("temp_df_view", std::make_shared<VectorSource>(cols));
  con.execute("CREATE TABLE t AS SELECT * FROM temp_df_view");
  reg.reset();

  Result result = con.query("SELECT * FROM t");
  // In the order of `cols`: the loop pairs the two by index, so a type added to one must be added
  // at the same place in the other.
  const char* names[] = {"BOOLEAN", "TINYINT", "SMALLINT", "INTEGER", "BIGINT", "UTINYINT", "USMALLINT",
                         "UINTEGER", "UBIGINT", "FLOAT", "DOUBLE", "VARCHAR", "BLOB", "DATE", "TIME",
                         "TIMESTAMP", "TIMESTAMP_S", "TIMESTAMP_MS", "TIMESTAMP_NS",
                         "TIMESTAMP WITH TIME ZONE", "INTERVAL"};
  for (std::size_t c = 0; c < cols.size(); ++c) EXPECT_EQ(result.columns()[c].type_name, names[c]);
  auto back = result.fetch_all();
  ASSERT_EQ(back[0].size(), rows);  // and in the source's order:
  for (std::size_t r = 0; r < rows; ++r) {
    SCOPED_TRACE(r);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const Value& want = cols[c].values[r];
      const ColumnBuffer& got = back[c];
      ASSERT_EQ(got.is_null(r), is_null(want)) << cols[c].name;
      if (is_null(want)) continue;
      switch (cols[c].type) {
        case Type::Boolean: ASSERT_EQ(got.bools[r], std::get<bool>(want) ? 1 : 0); break;
        case Type::UBigInt: ASSERT_EQ(got.uints[r], static_cast<std::uint64_t>(std::get<std::int64_t>(want))); break;
        case Type::Float:
        case Type::Double: ASSERT_EQ(got.doubles[r], std::get<double>(want)) << cols[c].name; break;
        case Type::Varchar: ASSERT_EQ(got.texts[r], std::get<std::string>(want)); break;
        case Type::Blob: ASSERT_EQ(got.texts[r], std::get<Blob>(want).bytes); break;
        case Type::Date: ASSERT_EQ(got.ints[r], std::get<Date>(want).days); break;
        case Type::Timestamp:
        case Type::TimestampTz: ASSERT_EQ(got.ints[r], std::get<Timestamp>(want).micros); break;
        // Timestamps of every unit come back as microseconds: seconds times 1000000, milliseconds
        // times 1000, nanoseconds divided by 1000 with the rest cut off, so ...123456789 becomes
        // ...123456.
        case Type::TimestampS: ASSERT_EQ(got.ints[r], std::get<std::int64_t>(want) * 1000000); break;
        case Type::TimestampMs: ASSERT_EQ(got.ints[r], std::get<std::int64_t>(want) * 1000); break;
        case Type::TimestampNs: ASSERT_EQ(got.ints[r], std::get<std::int64_t>(want) / 1000); break;
        case Type::Interval: {
          const Interval& iv = std::get<Interval>(want);
          std::string months = iv.months == 0   ? ""
                               : iv.months == 1 ? "1 month "
                               : iv.months == 12 ? "1 year "
                                                 : std::to_string(iv.months) + " months ";
          // Intervals come back as text. Only the months and days are compared: 6 is the length of
          // "2 days", and the time of day after it is left out. Five months give "5 months 2
          // days".
          ASSERT_EQ(got.texts[r].substr(0, months.size() + 6), months + "2 days");
          break;
        }
        default: ASSERT_EQ(got.ints[r], std::get<std::int64_t>(want)) << cols[c].name; break;
      }
    }
  }
}

TEST_F(DuckdbTableSource, RegistrationsBelongToOneConnection) {
  Connection other(db);
  SourceRegistration reg = con.register_source("temp_df_view", numbers(10));
  try {
    other.query("SELECT * FROM temp_df_view");
    FAIL() << "another connection read the source";
  } catch (const Error& e) {
    // The message must name the table, so that some other failure does not pass for the expected
    // one.
    EXPECT_NE(std::string(e.what()).find("temp_df_view"), std::string::npos) << e.what();
  }
  // The table function behind the name refuses handles of other connections too.
  EXPECT_THROW(other.query("SELECT * FROM registered_table_source(1::UBIGINT)"), Error);

  // Each connection has its own source under the same name, at the same time, from its thread.
  std::vector<std::thread> threads;
  // Threads count their mismatches here, and the test thread checks the total once all have been
  // joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Connection mine(db);
      SourceRegistration r = mine.register_source("temp_df_view", numbers(1000, t * 1000));
      for (int k = 0; k < 20; ++k) {
        // The sum of 1000 numbers from t * 1000: for t = 2, 2000000 + 499500 = 2499500. It differs
        // for each t, so reading another thread's source would show.
        std::int64_t expected = 1000LL * (t * 1000) + 999 * 1000 / 2;
        if (scalar_int(mine, "SELECT sum(x)::BIGINT FROM temp_df_view") != expected) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DuckdbTableSource, UnregisteringReplacingAndShadowing) {
  SourceRegistration reg = con.register_source("temp_df_view", numbers(10));
  SourceRegistration newer = con.register_source("temp_df_view", numbers(20));
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM temp_df_view"), 20);
  reg.reset();  // the older guard no longer owns the name
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM temp_df_view"), 20);
  con.unregister_source("TEMP_DF_VIEW");
  // The name is gone although the guard `newer` is still alive: unregister_source() goes by name,
  // in any case of letters, and does not wait for the guard.
  EXPECT_THROW(con.query("SELECT count(*) FROM temp_df_view"), Error);

  {
    SourceRegistration scoped = con.register_source("temp_df_view", numbers(5));
    EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM temp_df_view"), 5);
  }
  EXPECT_THROW(con.query("SELECT count(*) FROM temp_df_view"), Error);

  // A real table of the same name comes first.
  con.execute("CREATE TABLE temp_df_view AS SELECT 1 AS x");
  SourceRegistration shadowed = con.register_source("temp_df_view", numbers(5));
  // One row is the table's; five would be the source's.
  EXPECT_EQ(scalar_int(con, "SELECT count(*) FROM temp_df_view"), 1);
}

TEST_F(DuckdbTableSource, FailuresOfTheSourceFailTheStatement) {
  // Fails in one of two ways: with `bad_text`, at row 7 of the first chunk; without it, the first
  // 2048 rows are good and the second fill() throws, so an error in the middle of a scan is
  // covered.
  class Broken : public TableSource {
   public:
    explicit Broken(bool bad_text) : bad_text_(bad_text) {}
    std::vector<SourceColumn> columns() const override { return {{"s", Type::Varchar}}; }
    std::size_t row_count() const override { return 5000; }
    void fill(TableChunk& chunk, std::size_t offset, std::size_t count) const override {
      if (offset > 0) throw std::runtime_error("source broke at row " + std::to_string(offset));
      // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 cannot continue one.
      for (std::size_t r = 0; r < count; ++r) chunk.set_text(0, r, bad_text_ && r == 7 ? "\xc3\x28" : "ok");
    }

   private:
    bool bad_text_;
  };
  const std::pair<bool, const char*> cases[] = {{true, "UTF-8"}, {false, "source broke at row 2048"}};
  for (const auto& [bad_text, message] : cases) {
    // The guard ends with each round, so the next can register the same name.
    SourceRegistration reg = con.register_source("broken", std::make_shared<Broken>(bad_text));
    try {
      // The error is expected from query() itself, before any row is fetched.
      con.query("SELECT count(*) FROM broken");
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  // Its declared column type alone must get it refused, already at registration: it has no rows,
  // and its fill() does nothing.
  class Unsupported : public TableSource {
   public:
    std::vector<SourceColumn> columns() const override { return {{"u", Type::Uuid}}; }
    std::size_t row_count() const override { return 0; }
    void fill(TableChunk&, std::size_t, std::size_t) const override {}
  };
  EXPECT_THROW(con.register_source("u", std::make_shared<Unsupported>()), Error);
  EXPECT_EQ(scalar_int(con, "SELECT 1"), 1);  // the connection is still fine
}

TEST_F(DuckdbTableSource, WrongValueTypeForAColumnIsRefused) {
  class WrongWidth : public TableSource {
   public:
    std::vector<SourceColumn> columns() const override { return {{"i", Type::Integer}}; }
    std::size_t row_count() const override { return 1; }
    // Asks for 8-byte values in a column of 4-byte ones. The declared column is valid, so
    // registration succeeds and the refusal comes when the statement runs.
    void fill(TableChunk& chunk, std::size_t, std::size_t) const override { chunk.values<std::int64_t>(0)[0] = 1; }
  };
  SourceRegistration reg = con.register_source("w", std::make_shared<WrongWidth>());
  EXPECT_THROW(con.query("SELECT * FROM w"), Error);
}

}  // namespace
}  // namespace vx::sql::duckdb
