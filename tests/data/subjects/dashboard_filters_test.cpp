// Dashboard filter text decoding, value normalisation and the per-entry store condition, the
// condition also run on a real DuckDB table to show that it selects what it says.
#include "data/subjects/dashboard_filters.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/text/percent.h"

#include <gtest/gtest.h>

namespace vx::subjects {
namespace {

// Tests the steps that turn dashboard filter text into SQL, each by itself: decoding the text,
// turning values into strings, and building the condition for one column. The last test runs such
// conditions on an in-memory DuckDB table and counts the rows. A condition without a value means
// that the entry does not filter.
Json J(const char* text) { return json::loads(text); }

TEST(DashboardFilters, DecodingUndoesAtMostTwoLayers) {
  const std::string plain = R"({"Bölge": "Ege", "Ürün": ["A", "C+D"]})";
  const std::string once = text::percent_encode(plain, "");
  const std::string twice = text::percent_encode(once, "");
  const std::string thrice = text::percent_encode(twice, "");
  const std::string with_space = R"({"Bölge": "Ege", "Ürün": ["A", "C D"]})";
  // A missing text becomes an empty object, but an empty text is returned as it is.
  EXPECT_EQ(decode_filters_str(std::nullopt), "{}");
  EXPECT_EQ(decode_filters_str("{}"), "{}");
  EXPECT_EQ(decode_filters_str(""), "");
  EXPECT_EQ(decode_filters_str(plain), with_space);  // the plus is a blank even with nothing encoded
  // The plus decoded by the first pass becomes a blank in the second; after two passes it stays.
  EXPECT_EQ(decode_filters_str(once), with_space);
  EXPECT_EQ(decode_filters_str(twice), plain);
  // Three layers lose two and come back with one still on, so the result is still encoded text and
  // not JSON.
  EXPECT_EQ(decode_filters_str(thrice), once);
  // A percent sign with no hex digits after it is kept as it stands.
  EXPECT_EQ(decode_filters_str("100%"), "100%");
}

// Numbers, booleans and null become text, such as "True", "None" and "1e+16". Only percent escapes
// are decoded here, so the plus in "A+B" stays. An operator is trimmed before it is decoded: " >=
// " becomes ">=", but "%20=" becomes " =" with its blank. A "values" entry that is not a list is
// dropped, leaving an empty object.
TEST(DashboardFilters, NormalisedValues) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"region": "Ege%20B%C3%B6lgesi", "name": "A+B"})", R"({"region": "Ege Bölgesi", "name": "A+B"})"},
      {R"({"n": 5, "f": 2.0, "big": 1e16, "t": true, "z": null})",
       R"({"n": "5", "f": "2.0", "big": "1e+16", "t": "True", "z": "None"})"},
      {R"({"amount": {"operator": " >= ", "value": 5, "label": "x"}})", R"({"amount": {"operator": ">=", "value": "5"}})"},
      {R"({"op": {"operator": "%20=", "value": " a%20b "}})", R"({"op": {"operator": " =", "value": " a b "}})"},
      {R"({"year": {"values": "2023,2024"}})", R"({"year": {}})"},
      {R"({"year": {"values": [2023, "x%20y"], "value": ["a%21", {"value": 1}]}})",
       R"({"year": {"value": ["a!", {"value": "1"}], "values": ["2023", "x y"]}})"},
      {R"({"year": [2023, "2024", ["x%20y"]]})", R"({"year": ["2023", "2024", ["x y"]]})"},
      {R"({"a%20b": "1"})", R"({"a%20b": "1"})"},  // keys are never decoded
  };
  for (const Case& c : cases) EXPECT_EQ(json::dumps(normalize_filters(J(c.in))), json::dumps(J(c.out))) << c.in;
  // Input that is not an object is returned untouched, even where it contains an escape such as
  // "%20".
  for (const char* unchanged : {"[1, \"a%20\"]", "\"a%20\"", "null", "3"})
    EXPECT_EQ(normalize_filters(J(unchanged)), J(unchanged)) << unchanged;
}

TEST(DashboardFilters, Conditions) {
  // The column is cast to text, trimmed and lowercased, and the value is trimmed and lowercased
  // too, so both sides of the comparison have the same form.
  const std::string city = R"(LOWER(TRIM(CAST("City" AS VARCHAR))))";
  // A plain empty value compares with '', while an empty value beside an operator gives no
  // condition. An empty or unknown operator such as "like" falls back to equality. The ordering
  // operators need a finite number: " -2.5e3 " is written as -2500.0, while "1,5", "nan" and
  // "1e999", which overflows, give no condition.
  struct Case {
    const char* column;
    const char* value;
    std::optional<std::string> condition;
  } cases[] = {
      {"City", R"(" Ankara ")", city + " = 'ankara'"},
      {"City", R"("")", city + " = ''"},
      {"City", R"(["Ankara", " izmir "])", city + " IN ('ankara', 'izmir')"},
      {"City", "[]", std::nullopt},
      {"City", R"("İSTANBUL")", city + " = 'i̇stanbul'"},
      {"Name", R"("O'Brien")", R"(LOWER(TRIM(CAST("Name" AS VARCHAR))) = 'o''brien')"},
      {"a\"b", R"("x")", R"(LOWER(TRIM(CAST("a""b" AS VARCHAR))) = 'x')"},
      {"City", R"({"operator": "!=", "value": "Ankara"})", city + " != 'ankara'"},
      {"City", R"({"operator": "", "value": "Ankara"})", city + " = 'ankara'"},
      {"City", R"({"operator": "like", "value": "Ank"})", city + " = 'ank'"},
      {"City", R"({"operator": "=", "value": "   "})", std::nullopt},
      {"City", R"({"operator": "!="})", std::nullopt},
      {"City", R"({"operator": "=", "value": null})", std::nullopt},
      {"Amount", R"({"operator": ">", "value": "10"})", R"(TRY_CAST("Amount" AS DOUBLE) > 10.0)"},
      {"Amount", R"({"operator": " <= ", "value": " -2.5e3 "})", R"(TRY_CAST("Amount" AS DOUBLE) <= -2500.0)"},
      {"Amount", R"({"operator": ">=", "value": "1e16"})", R"(TRY_CAST("Amount" AS DOUBLE) >= 1e+16)"},
      {"Amount", R"({"operator": ">", "value": "abc"})", std::nullopt},
      {"Amount", R"({"operator": ">", "value": "1,5"})", std::nullopt},
      {"Amount", R"({"operator": ">", "value": "inf"})", std::nullopt},
      {"Amount", R"({"operator": ">", "value": "nan"})", std::nullopt},
      {"Amount", R"({"operator": ">", "value": "1e999"})", std::nullopt},
      {"Amount", R"({"operator": "<", "value": "'; DROP TABLE t; --"})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(build_string_filter_clause(c.column, J(c.value)), c.condition) << c.value;
}

TEST(DashboardFilters, ConditionsSelectTheRowsTheySay) {
  sql::duckdb::Database db = sql::duckdb::Database::in_memory();
  sql::duckdb::Connection conn(db);
  conn.execute(R"(CREATE TABLE t ("City" VARCHAR, "Amount" VARCHAR))");
  // Both columns are text, so the amounts go through TRY_CAST. The blanks around Ankara, the quote
  // in O'Brien, the "x" and the null city each serve a count below.
  conn.execute(R"(INSERT INTO t VALUES (' Ankara ', '12'), ('İzmir', '3.5'), ('O''Brien', 'x'), (NULL, '20'))");
  auto count = [&](const char* column, const char* value) {
    const auto clause = build_string_filter_clause(column, J(value));
    // Returns -1 when no condition was built, which cannot be mistaken for a condition that
    // selects no rows.
    if (!clause) return std::int64_t{-1};
    auto result = conn.query("SELECT COUNT(*) FROM t WHERE " + *clause);
    return result.fetch_all()[0].ints.at(0);
  };
  EXPECT_EQ(count("City", R"("ANKARA")"), 1);
  EXPECT_EQ(count("City", R"(["ankara", "o'brien"])"), 2);
  EXPECT_EQ(count("City", R"({"operator": "!=", "value": "ankara"})"), 2);  // the null city compares as null
  EXPECT_EQ(count("Amount", R"({"operator": ">", "value": "10"})"), 2);     // "x" is no number
  // Only 3.5 itself qualifies, which shows that the bound is included; 12 and 20 are larger and
  // "x" becomes null.
  EXPECT_EQ(count("Amount", R"({"operator": "<=", "value": "3.5"})"), 1);
}

}  // namespace
}  // namespace vx::subjects
