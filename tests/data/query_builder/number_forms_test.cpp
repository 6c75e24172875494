// Numbers written as text: the three forms one by one, the form a column's values share, and
// the conversion of the columns an administrator types as REAL or INTEGER.
#include "data/query_builder/number_forms.h"

#include "platform/frame/column.h"
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace vx::query_builder {
namespace {

using vx::frame::Column;
using vx::frame::Frame;
using Json = vx::json::Json;

// Checks how text is read as numbers, from a single text up to a whole column. The first test
// feeds each text to parse_number under the three forms; the next two run apply_column_types on
// string columns and on columns of JSON cells; the last asks reads_as_numbers whether a column
// should be proposed as REAL. The tests share no state apart from the form constants and the
// cell() helper, which brings float and JSON columns to one comparable value. Column tests pass a
// function from row index to line number, so errors can be checked by line.
constexpr NumberForm kComma = NumberForm::comma_decimal;
constexpr NumberForm kDot = NumberForm::dot_decimal;
constexpr NumberForm kPlain = NumberForm::plain;

// A nullopt means the form must refuse the text, not read part of it. "1.234" is the ambiguous
// case: 1234 when the comma is the decimal mark, 1.234 in the other two forms. Only the rest of a
// column can settle it.
TEST(NumberForms, OneTextInEachForm) {
  struct Case {
    const char* text;
    std::optional<double> comma, dot, plain;
  } cases[] = {
      {"1.234,56", 1234.56, std::nullopt, std::nullopt},
      {"1,234.56", std::nullopt, 1234.56, std::nullopt},
      {"68.044,86", 68044.86, std::nullopt, std::nullopt},
      {"140,01", 140.01, std::nullopt, std::nullopt},
      {"1.234.567,5", 1234567.5, std::nullopt, std::nullopt},
      {"1.234", 1234, 1.234, 1.234},
      {"1,234", 1.234, 1234, std::nullopt},
      {"-3", -3, -3, -3},
      {"+7", 7, 7, 7},
      {"1e5", 1e5, 1e5, 1e5},
      {"-2,5E-3", -0.0025, std::nullopt, std::nullopt},
      {" 140,01 ", 140.01, std::nullopt, std::nullopt},
      {"0,5", 0.5, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"12,34,5", std::nullopt, std::nullopt, std::nullopt},
      {"1.23,4", std::nullopt, std::nullopt, std::nullopt},
      {"1234.567,8", std::nullopt, std::nullopt, std::nullopt},  // a first group of four digits
      {"1.2345", std::nullopt, 1.2345, 1.2345},
      {",5", std::nullopt, std::nullopt, std::nullopt},
      {"1e999", std::nullopt, std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt, std::nullopt},
      {"12 TL", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_number(c.text, kComma), c.comma);
    EXPECT_EQ(parse_number(c.text, kDot), c.dot);
    EXPECT_EQ(parse_number(c.text, kPlain), c.plain);
  }
}

// One text column typed REAL (or INTEGER): the numbers stored, or the value named on failure.
struct ColumnCase {
  const char* name;
  std::vector<std::string> texts;
  const char* type;
  std::vector<std::optional<double>> values;  // empty when the conversion fails
  // The text the error must carry, which need not be the whole cell: 400 nines are expected back
  // as the first 100 and an ellipsis.
  std::string failing_value = {};
  std::size_t failing_line = 0;
};

// Missing cells become nullopt, so one comparison covers both gaps and values. A column that is
// not float64 is read as JSON cells, and each of those must hold an integer, so a whole number
// left as a JSON real is reported here.
std::optional<double> cell(const Column& col, std::size_t row) {
  if (col.is_null(row)) return std::nullopt;
  if (col.type() == vx::frame::Type::float64) return col.floats()[row];
  const Json& v = col.objects()[row];
  EXPECT_TRUE(v.is_number_integer()) << v.dump();
  return v.get<double>();
}

TEST(NumberForms, ColumnsTypedByTheAdministrator) {
  // One form has to fit the whole column. "1.234,00" fits only the comma form, so "1.234" beside
  // it is 1234, while "1.234" with "5" as REAL gives 1.234. With "140,01" followed by "1,234.56"
  // no form fits both, and the second is the one named. "12,34,5" fits no form, so it is named
  // even when it comes first.
  const ColumnCase cases[] = {
      {"Turkish amounts", {"68.044,86", "140,01", "1.234.567,5"}, "REAL", {68044.86, 140.01, 1234567.5}},
      {"grouped with commas", {"1,234.56", "7"}, "REAL", {1234.56, 7}},
      {"\"1.234\" among \"1.234,00\" reads 1234", {"1.234", "1.234,00", "2,5"}, "REAL", {1234, 1234, 2.5}},
      {"\"1.234\" alone reads with a point", {"1.234", "5"}, "REAL", {1.234, 5}},
      {"plain and exponent", {"-3", "1e5", "0.25"}, "REAL", {-3, 1e5, 0.25}},
      {"empty cells stay empty", {"", "140,01", "  "}, "REAL", {std::nullopt, 140.01, std::nullopt}},
      {"only empty cells", {"", ""}, "REAL", {std::nullopt, std::nullopt}},
      {"a malformed value among Turkish amounts", {"68.044,86", "140,01", "12,34,5", "3,5"}, "REAL", {}, "12,34,5", 4},
      {"mixed forms", {"140,01", "1,234.56"}, "REAL", {}, "1,234.56", 3},
      {"a word", {"10", "yok"}, "REAL", {}, "yok", 3},
      {"a malformed value first", {"12,34,5", "1,5"}, "REAL", {}, "12,34,5", 2},
      {"whole numbers", {"1.234", "-3", ""}, "INTEGER", {1234, -3, std::nullopt}},
      {"whole numbers with zero decimals", {"1.234,00", "5"}, "INTEGER", {1234, 5}},
      {"a fraction is no whole number", {"1,5", "2"}, "INTEGER", {}, "1,5", 2},
      {"beyond the 64-bit range", {"99999999999999999999"}, "INTEGER", {}, "99999999999999999999", 2},
      {"a huge value is named by its beginning", {"1,5", std::string(400, '9')}, "REAL", {}, std::string(100, '9') + "…", 3},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    Frame df;
    df.set_column("Tutar", Column::strings(c.texts));
    // "007" would read as 7 if the TEXT column were converted too; the column has as many rows as
    // the one under test.
    df.set_column("Kod", Column::strings(std::vector<std::string>(c.texts.size(), "007")));
    const std::map<std::string, std::string> types = {{"Tutar", c.type}, {"Kod", "TEXT"}};
    const LineOfRow line = [](std::size_t row) { return row + 2; };
    // An empty list marks an expected failure, so a column of empty cells must list a nullopt for
    // each row to count as a success.
    if (c.values.empty()) {
      try {
        apply_column_types(df, types, line);
        // Reached only when the call returns normally. An exception of another type is not caught
        // below and fails the test by itself.
        ADD_FAILURE() << "no error";
      } catch (const ColumnValueError& e) {
        EXPECT_EQ(e.column(), "Tutar");
        EXPECT_EQ(e.value(), c.failing_value);
        EXPECT_EQ(e.line(), c.failing_line);
        EXPECT_NE(std::string(e.what()).find("'" + c.failing_value + "'"), std::string::npos) << e.what();
      }
      continue;
    }
    const Frame typed = apply_column_types(df, types, line);
    const Column& col = typed.column_at(0);
    // Stops the test on a size mismatch, before the loop indexes rows by the expected count.
    ASSERT_EQ(col.size(), c.values.size());
    for (std::size_t r = 0; r < c.values.size(); ++r) EXPECT_EQ(cell(col, r), c.values[r]) << "row " << r;
    EXPECT_EQ(typed.column_at(1).type(), vx::frame::Type::string) << "TEXT columns stay as read";
  }
  // Whole numbers beyond 2^53 stay exact.
  Frame big;
  // The first text is 2^53 + 1. Passing it through a double would give 9007199254740992, which is
  // why the check below reads the cell as a 64-bit integer and not through cell().
  big.set_column("n", Column::strings({"9.007.199.254.740.993", "1.000,00"}));
  const Frame typed = apply_column_types(big, {{"n", "INTEGER"}}, [](std::size_t row) { return row + 2; });
  EXPECT_EQ(typed.column_at(0).objects()[0].get<std::int64_t>(), 9007199254740993);
}

TEST(NumberForms, WorkbookCellsThatAreNumbersAlreadyStay) {
  Frame df;
  df.set_column("Tutar", Column::object({Json(12.5), Json("1.234,5"), Json(nullptr), Json(3)}));
  df.set_column("Adet", Column::object({Json(2), Json("1.234"), Json(2.0), Json(nullptr)}));
  df.set_column("Aktif", Column::object({Json(true), Json("1"), Json(nullptr), Json(false)}));
  const LineOfRow line = [](std::size_t row) { return row + 2; };
  // "Aktif" is left out of the types here, so its truth values do not stop this conversion; the
  // last check names it alone and expects the error.
  const Frame typed = apply_column_types(df, {{"Tutar", "REAL"}, {"Adet", "INTEGER"}}, line);
  const Column& amount = typed.column_at(0);
  EXPECT_EQ(cell(amount, 0), 12.5);
  EXPECT_EQ(cell(amount, 1), 1234.5);
  EXPECT_EQ(cell(amount, 2), std::nullopt);
  EXPECT_EQ(cell(amount, 3), 3);
  const Column& count = typed.column_at(1);
  EXPECT_EQ(cell(count, 0), 2);
  // The same lone "1.234" reads as 1.234 in a REAL column, so the requested type takes part in
  // choosing the form.
  EXPECT_EQ(cell(count, 1), 1234) << "whole numbers asked for: the point groups";
  EXPECT_EQ(cell(count, 2), 2);
  EXPECT_EQ(cell(count, 3), std::nullopt);
  // A truth value is no number.
  EXPECT_THROW(apply_column_types(df, {{"Aktif", "REAL"}}, line), ColumnValueError);
}

TEST(NumberForms, TheUploadFormProposesRealForNumbersWrittenAsText) {
  struct Case {
    std::vector<std::string> texts;
    bool proposed;
  } cases[] = {
      {{"68.044,86", "140,01", ""}, true},
      {{"1,234.56", "7"}, true},
      {{"12,34,5", "1,5"}, false},
      {{"Ankara", "İzmir"}, false},
      {{"", ""}, false},
  };
  for (const Case& c : cases) {
    // The second argument is the number of rows to look at, here all of them. An empty cell among
    // numbers does not prevent the proposal, but a column with nothing except empty cells gets
    // none, although apply_column_types accepts such a column as REAL.
    EXPECT_EQ(reads_as_numbers(Column::strings(c.texts), c.texts.size()), c.proposed) << c.texts.front();
  }
  EXPECT_FALSE(reads_as_numbers(Column::float64({1.5, 2.5}), 2)) << "a column read as numbers needs no proposal";
  // Only the rows shown count.
  EXPECT_TRUE(reads_as_numbers(Column::strings({"140,01", "yok"}), 1));
}

}  // namespace
}  // namespace vx::query_builder
