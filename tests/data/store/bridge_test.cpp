// The frame <-> DuckDB bridge: frames of every column type stored and read back, and every type
// the store holds read into frames.
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "store_test_support.h"

namespace vx::store::testing {
namespace {

using frame::Column;
using frame::Frame;
using frame::Json;
using frame::NullKind;

// NaN is unequal to itself under ==, so the frame comparison below depends on Column::equals
// treating two NaN cells as the same.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Nanoseconds in a day, the unit of date-time columns. The LL suffixes keep the product,
// 86,400,000,000,000, in 64 bits.
constexpr std::int64_t kDay = 86400LL * 1000000000LL;

TEST_F(StoreTest, FrameOfEveryTypeBecomesATableAndReadsBackEqual) {
  frame::StringArena text;
  for (const char* s : {"çay", "", "x"}) text.push_back(s);
  // The values are picked to expose lossy steps. The largest 64-bit integer would change if it
  // passed through a double, and the time part of 3.723 seconds is a whole number of microseconds,
  // the precision of a DuckDB TIMESTAMP.
  Frame df = Frame::from_columns({
      {"i", Column::int64({1, -2, std::numeric_limits<std::int64_t>::max()})},
      {"f", Column::float64({1.5, kNaN, -0.25})},
      {"b", Column::boolean({1, 0, 1})},
      {"s", Column::string(text, {NullKind::present, NullKind::none, NullKind::present})},
      {"t", Column::datetime({0, frame::kNaT, 19000 * kDay + 3723000000})},
      {"ob", Column::object({Json(true), Json(nullptr), Json(false)})},
      {"oi", Column::object({Json(3), Json(nullptr), Json(-4)})},
      {"ot", Column::object({Json("a"), Json::array({1, 2}), Json(nullptr)})},
  });
  ASSERT_TRUE(create_table_from_dataframe(df, "all_types"));

  auto info = get_table_info("all_types");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->row_count, 3);
  // Object columns get their type from their cells, with nulls ignored: all booleans give BOOLEAN
  // and all integers BIGINT, while text mixed with a list falls back to VARCHAR.
  EXPECT_EQ(info->types, (std::vector<std::string>{"BIGINT", "DOUBLE", "BOOLEAN", "VARCHAR", "TIMESTAMP", "BOOLEAN",
                                                   "BIGINT", "VARCHAR"}));

  // The order is asked for explicitly because a table promises none by itself. It swaps the first
  // two rows of the original frame.
  Frame back = read("SELECT * FROM all_types ORDER BY i");
  // Rows come back ordered by i: -2, 1, max.
  Frame expected = Frame::from_columns({
      {"i", Column::int64({-2, 1, std::numeric_limits<std::int64_t>::max()})},
      {"f", Column::float64({kNaN, 1.5, -0.25})},
      {"b", Column::boolean({0, 1, 1})},
      {"s", Column::string([] {
         // A missing text still takes a slot in the arena, filled with empty text, so that texts
         // and null kinds stay aligned by row.
         frame::StringArena a;
         for (const char* s : {"", "çay", "x"}) a.push_back(s);
         return a;
       }(), {NullKind::none, NullKind::present, NullKind::present})},
      {"t", Column::datetime({frame::kNaT, 0, 19000 * kDay + 3723000000})},
      {"ob", Column::object({Json(nullptr), Json(true), Json(false)})},
      {"oi", Column::float64({kNaN, 3, -4})},
      {"ot", Column::string([] {
         // The list was stored as its JSON text and comes back as a string. The integer object
         // column above changes type too: with a missing cell it returns as doubles, the gap being
         // NaN.
         frame::StringArena a;
         for (const char* s : {"[1,2]", "a", ""}) a.push_back(s);
         return a;
       }(), {NullKind::present, NullKind::present, NullKind::none})},
  });
  // Compared column by column so that a failure names the column at fault.
  for (std::size_t c = 0; c < expected.num_columns(); ++c)
    EXPECT_TRUE(back.column_at(c).equals(expected.column_at(c))) << "column " << expected.columns()[c];
}

TEST_F(StoreTest, EveryStoreTypeReadsIntoAFrame) {
  auto conn = get_connection();
  // The query result ends with this lambda, so the checks below also show that the frame holds its
  // own data.
  Frame f = [&] {
    auto r = conn->query(
        "SELECT 1::TINYINT AS ti, 2::SMALLINT AS si, 3::INTEGER AS ii, 4::UBIGINT AS ub, 5::HUGEINT AS hi, "
        "1.25::FLOAT AS fl, 12.345::DECIMAL(10,3) AS de, true AS bo, 'x'::VARCHAR AS va, "
        "DATE '2024-03-05' AS da, TIMESTAMP '2024-03-05 06:07:08.5' AS ts, "
        "TIMESTAMPTZ '2024-03-05 06:07:08+00' AS tz, INTERVAL 3 DAY AS iv, '\\x41\\x42'::BLOB AS bl, "
        "TIME '06:07:08' AS tm, NULL::INTEGER AS ni, NULL::VARCHAR AS nv, NULL::BOOLEAN AS nb, NULL::DATE AS nd");
    return result_to_frame(r);
  }();
  ASSERT_EQ(f.num_rows(), 1u);
  EXPECT_EQ(f.column("ti").ints()[0], 1);
  EXPECT_EQ(f.column("si").ints()[0], 2);
  EXPECT_EQ(f.column("ii").ints()[0], 3);
  EXPECT_EQ(f.column("ub").ints()[0], 4);
  // HUGEINT is wider than 64 bits and is therefore read as a double, while the smaller integer
  // types arrive as 64-bit integers.
  EXPECT_EQ(f.column("hi").floats()[0], 5.0);
  EXPECT_EQ(f.column("fl").floats()[0], 1.25);
  // 12.345 has no exact binary form, so this comparison allows a few units in the last place; 1.25
  // above is exact.
  EXPECT_DOUBLE_EQ(f.column("de").floats()[0], 12.345);
  EXPECT_EQ(f.column("bo").bools()[0], 1);
  EXPECT_EQ(f.column("va").str(0), "x");
  EXPECT_EQ(f.column("da").type(), frame::Type::datetime);
  // 2024-03-05 is day 19787 counted from 1970-01-01: 19723 days up to 2024-01-01 and 64 more.
  EXPECT_EQ(f.column("da").ints()[0], 19787 * kDay);
  EXPECT_EQ(f.column("ts").ints()[0], 19787 * kDay + (6 * 3600 + 7 * 60 + 8) * 1000000000LL + 500000000);
  // A time with a zone is read as its UTC instant, so the result does not depend on the zone of
  // the machine.
  EXPECT_EQ(f.column("tz").ints()[0], 19787 * kDay + (6 * 3600 + 7 * 60 + 8) * 1000000000LL);
  EXPECT_EQ(f.column("iv").str(0), "3 days");
  EXPECT_EQ(f.column("bl").str(0), "AB");
  EXPECT_EQ(f.column("tm").str(0), "06:07:08");
  // Each type has its own way to be missing: an integer column with a gap turns into doubles with
  // NaN, text has a null kind, and a date has kNaT.
  EXPECT_TRUE(std::isnan(f.column("ni").floats()[0]));
  EXPECT_EQ(f.column("nv").null_kind(0), NullKind::none);
  EXPECT_TRUE(f.column("nb").is_null(0));
  EXPECT_EQ(f.column("nd").ints()[0], frame::kNaT);
}

// Text columns are read straight from DuckDB's vectors into the frame's texts: every shape of
// text over several chunks, side by side with a number column, reads as the column buffers
// decode it, a missing row as None with no bytes of its own.
TEST_F(StoreTest, TextColumnsOfEveryShapeReadIntoAFrameAsTheirBuffersHoldThem) {
  // DuckDB hands out rows in chunks of 2048, so 5000 rows span three; late_null has its one gap in
  // the third, and growing switches to long text at the first row of the second. DuckDB keeps
  // texts of up to 12 bytes inside its string entry and longer ones elsewhere, hence the texts of
  // 12 and 13 characters.
  const std::string sql =
      "SELECT i, "
      "CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'çğış İÖÜ ' || i "
      "  WHEN 3 THEN repeat('uzun metin ', 40) || i WHEN 4 THEN 'twelve chars' WHEN 5 THEN 'thirteen char' "
      "  ELSE md5(i::VARCHAR) END AS mixed, "
      "CASE WHEN i = 4500 THEN NULL ELSE 'v' || i END AS late_null, "
      "NULL::VARCHAR AS all_null, "
      "CASE WHEN i < 2048 THEN 'a' ELSE repeat('x', 300) || i END AS growing, "
      "CASE WHEN i % 5 = 0 THEN NULL ELSE '\\x00\\xFFz'::BLOB END AS bytes, "
      "CASE WHEN i % 4 = 0 THEN NULL ELSE i * INTERVAL 1 DAY END AS span, "
      "CASE WHEN i % 6 = 0 THEN NULL ELSE [i, i + 1] END AS pair "
      "FROM range(5000) r(i) ORDER BY i";
  const Frame f = read(sql);
  ASSERT_EQ(f.num_rows(), 5000u);
  EXPECT_EQ(f.column("i").ints()[4999], 4999);

  auto conn = get_connection();
  // The same query runs a second time and is decoded the other way, into column buffers. ORDER BY
  // in the query makes row r the same row in both.
  auto result = conn->query(sql);
  auto buffers = result.fetch_all();
  // Starts at 1 because column 0 is the number column i.
  for (std::size_t c = 1; c < f.num_columns(); ++c) {
    const Column& col = f.column_at(c);
    const auto& b = buffers[c];
    SCOPED_TRACE(f.columns()[c]);
    // Bytes, intervals and lists also arrive as text columns.
    ASSERT_EQ(col.type(), frame::Type::string);
    ASSERT_EQ(col.size(), b.size());
    std::size_t bytes = 0;
    for (std::size_t r = 0; r < b.size(); ++r) {
      ASSERT_EQ(col.null_kind(r), b.valid[r] ? NullKind::present : NullKind::none) << "row " << r;
      ASSERT_EQ(col.str(r), b.valid[r] ? std::string_view(b.texts[r]) : std::string_view()) << "row " << r;
      bytes += b.texts[r].size();
    }
    EXPECT_EQ(col.text().bytes.size(), bytes);
    // The null kinds are left empty for a column without gaps, which here is growing.
    EXPECT_EQ(col.text_nulls().empty(), b.null_count == 0);
  }
  // Fixed expectations beside the comparison above, which would not notice a mistake shared by
  // both readers. In mixed the branch is the row modulo 7, so row 6 holds the md5 of "6". The
  // length given for bytes is needed because the text starts with a zero byte.
  struct Cell {
    const char* column;
    std::size_t row;
    std::optional<std::string> text;  // nullopt: missing
  } cells[] = {
      {"mixed", 0, std::nullopt},
      {"mixed", 1, ""},
      {"mixed", 2, "çğış İÖÜ 2"},
      {"mixed", 4, "twelve chars"},
      {"mixed", 5, "thirteen char"},
      {"mixed", 6, "1679091c5a880faf6fb5e6087eb1b2dc"},
      {"late_null", 4499, "v4499"},
      {"late_null", 4500, std::nullopt},
      {"all_null", 4999, std::nullopt},
      {"growing", 2047, "a"},
      {"growing", 2048, std::string(300, 'x') + "2048"},
      {"bytes", 1, std::string("\0\xFFz", 3)},
      {"bytes", 5, std::nullopt},
      {"span", 1, "1 day"},
      {"span", 4, std::nullopt},
      {"pair", 1, "[1, 2]"},
  };
  for (const Cell& cell : cells) {
    const Column& col = f.column(cell.column);
    SCOPED_TRACE(std::string(cell.column) + " row " + std::to_string(cell.row));
    EXPECT_EQ(col.is_null(cell.row), !cell.text.has_value());
    if (cell.text) EXPECT_EQ(col.str(cell.row), *cell.text);
  }
  // Row 3 of mixed takes the repeat branch: 40 times 11 characters and then the row number, 441 in
  // all.
  const std::string long_text = [] {
    std::string t;
    for (int k = 0; k < 40; ++k) t += "uzun metin ";
    return t + "3";
  }();
  EXPECT_EQ(f.column("mixed").str(3), long_text);

  // With no rows there are no values to judge by, so the types have to come from the result's
  // column types.
  const Frame none = read("SELECT 'x' AS t, NULL::VARCHAR AS n FROM range(3) WHERE false");
  ASSERT_EQ(none.num_columns(), 2u);
  EXPECT_EQ(none.num_rows(), 0u);
  EXPECT_EQ(none.column("t").type(), frame::Type::string);
  EXPECT_EQ(none.column("n").type(), frame::Type::string);
}

TEST_F(StoreTest, SafeColumnNamesAndEmptyTextsOnTheWayIn) {
  struct Case {
    std::string label, stored;
  } cases[] = {{"Ürün Adı", "ürün_adı"},         {"Birim-Fiyat", "birim_fiyat"}, {"Satış.Tutarı", "satış_tutarı"},
               {"IŞIK", "işik"},                 {"İl Kodu", "i\xCC\x87l_kodu"}, {"2024", "2024"}};
  // Lowering does not follow Turkish rules: IŞIK becomes işik with dotted i's, and İ becomes i
  // with a combining dot.
  for (const auto& c : cases) EXPECT_EQ(safe_column_name(c.label), c.stored) << c.label;

  Frame df = Frame::from_columns({{"Ad Soyad", Column::strings({"", " ", "nan"})}});
  ASSERT_TRUE(create_table_from_dataframe(df, "texts"));
  // The store itself is asked whether the value is NULL, so the answer does not hang on how the
  // frame shows a gap. The empty text went in as NULL, while the blank and the word "nan" stay
  // texts; NULLS FIRST fixes the order as missing, " ", "nan".
  Frame back = read("SELECT ad_soyad IS NULL AS missing, ad_soyad FROM texts ORDER BY ad_soyad NULLS FIRST");
  EXPECT_EQ(back.column("missing").bools(), (std::vector<std::uint8_t>{1, 0, 0}));
  EXPECT_EQ(back.column("ad_soyad").str(1), " ");
  EXPECT_EQ(back.column("ad_soyad").str(2), "nan");
  // The caller's frame keeps its label and its empty text.
  EXPECT_EQ(df.columns()[0], "Ad Soyad");
  // The change from empty text to NULL was made for the store, not in the frame passed in.
  EXPECT_EQ(df.column_at(0).str(0), "");
  EXPECT_FALSE(df.column_at(0).is_null(0));
}

}  // namespace
}  // namespace vx::store::testing
