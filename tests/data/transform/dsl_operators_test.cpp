// Expression evaluation: operators and coercion, text equality, IN, IS NULL, BETWEEN, CASE,
// column resolution and the coercion diagnostic line.
#include "dsl_eval_support.h"

#include <gmock/gmock.h>

namespace vx::transform::testing {
namespace {

// Three rows that the expected lists below depend on. t sets dotted and dotless capitals side by
// side, tn holds a decimal comma and a gap, and d has only midnights while dt has a time of day
// and a missing value. o mixes a text, a null and a number, and tm holds nothing but missing
// texts.
Frame sample() {
  return frame({
      {"i", ints({6, -6, 0})},
      {"r", reals({0, 2.5, nan})},
      {"t", texts({" Ankara ", "İZMİR", "IZMIR"})},
      {"digits", texts({"12", "7", "0"})},
      {"tn", texts({"12", "12,5", NA})},
      {"b", flags({1, 0, 1})},
      {"d", times({"2024-01-31", "2024-01-31", "2024-02-01"})},
      {"dt", times({"2024-01-31 10:00", "2024-01-31", ""})},
      {"o", objects({Json("x"), Json(nullptr), Json(3)})},
      // Numbers among missing values; a non-negative whole number may be held unsigned.
      {"on", objects({Json(1.5), Json(nullptr), Json(std::uint64_t{2})})},
      {"tm", texts({NA, NA, NA})},
  });
}

// Output is captured and dropped because reading text columns as numbers can print a diagnostic
// line, whose wording the next test checks. Two literals give a bare value, and dividing them by
// zero is an error; a column divided by zero gives inf, -inf or NaN per row instead. The remainder
// takes the sign of the divisor: -6 % 4 is 2 and 6 % -4 is -2.
TEST(DslOperators, Arithmetic) {
  ::testing::internal::CaptureStdout();
  // Text columns are read as numbers: digits + 1 stays int64 because each cell is whole, while the
  // '12,5' and the gap in tn turn into NaN and force float64. A sum past the 64-bit range moves to
  // a decimal value instead of wrapping. In d - dt the first row is midnight minus 10:00, so ten
  // hours below zero, written as -1 days +14:00:00. Negating b flips its truth values, and -on
  // keeps -2 whole beside -1.5.
  expect_values(sample(), {
                              {"i * 2 + 1", "int64[13, -11, 1]"},
                              {"i / 2", "float64[3.0, -3.0, 0.0]"},
                              {"i + r", "float64[6.0, -3.5, nan]"},
                              {"b + 1", "int64[2, 1, 2]"},
                              {"b * 1.5", "float64[1.5, 0.0, 1.5]"},
                              {"digits + 1", "int64[13, 8, 1]"},
                              {"tn + 1", "float64[13.0, nan, nan]"},
                              {"i / 0", "float64[inf, -inf, nan]"},
                              {"i % 0", "float64[nan, nan, nan]"},
                              {"i % 4", "int64[2, 2, 0]"},
                              {"i % -4", "int64[-2, -2, 0]"},
                              {"r % 0", "float64[nan, nan, nan]"},
                              {"-7 % 3", "2"},
                              {"7 % -3", "-2"},
                              {"-7.5 % 2", "0.5"},
                              {"7 / 2", "3.5"},
                              {"6 / 3", "2.0"},
                              {"2 * 3 - 1", "5"},
                              {"9223372036854775807 + 1", "9.223372036854776e+18"},
                              {"'a' + 'b'", "'ab'"},
                              {"'ab' * 2", "'abab'"},
                              {"1 / 0", "error: division by zero"},
                              {"1.5 / 0", "error: float division by zero"},
                              {"5 % 0", "error: integer division or modulo by zero"},
                              {"'a' + i", "error: unsupported operand type(s) for +: 'str' and 'int64'"},
                              {"'a' - 'b'", "error: unsupported operand type(s) for -: 'str' and 'str'"},
                              {"null + 1", "error: unsupported operand type(s) for +: 'NoneType' and 'int'"},
                              {"i + null", "error: unsupported operand type(s) for +: 'int64' and 'NoneType'"},
                              {"d + 1", "error: unsupported operand type(s) for +: 'datetime64[ns]' and 'int'"},
                              {"d - dt", "str['-1 days +14:00:00', '0 days 00:00:00', None]"},
                              {"-i", "int64[-6, 6, 0]"},
                              {"-r", "float64[-0.0, -2.5, nan]"},
                              {"-b", "bool[False, True, False]"},
                              {"- -1.5", "1.5"},
                              {"-'5'", "error: bad operand type for unary -: 'str'"},
                              {"-null", "error: bad operand type for unary -: 'NoneType'"},
                              {"-d", "error: bad operand type for unary -: 'DatetimeArray'"},
                              // Missing values stay missing.
                              {"-on", "object[-1.5, None, -2]"},
                              {"-tm", "float64[nan, nan, nan]"},
                              {"-o", "error: bad operand type for unary -: 'str'"},
                          });
  // A difference of date-times past what a time span holds fails rather than wrapping.
  expect_values(frame({{"late", times({"2262-01-01"})}, {"early", times({"1678-01-01"})}}),
                {{"late - early", "error: overflow in timedelta operation"}, {"early - early", "str['0 days 00:00:00']"}});
  ::testing::internal::GetCapturedStdout();
}

TEST(DslOperators, TextColumnsBecomeNumbersAndSayWhenNothingIsLeft) {
  const Frame df = frame({{"w", texts({"a", NA, "b", "c", "d", "e"})},
                          {"n", objects({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr})},
                          {"m", texts({"x", "1", "y", "z", "q", "r"})}});
  ::testing::internal::CaptureStdout();
  // Each operand is converted on its own, so the notice checked below appears twice although both
  // sides are the same column. n=6 counts the missing row as well, while the sample skips it and
  // shows the first three texts present.
  EXPECT_EQ(eval(df, "w + w"), "float64[nan, nan, nan, nan, nan, nan]");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[DSL] _coerce_numeric_if_needed: all values became NaN after coerce (n=6, dtype=object, "
            "sample=['a', 'b', 'c'])\n"
            "[DSL] _coerce_numeric_if_needed: all values became NaN after coerce (n=6, dtype=object, "
            "sample=['a', 'b', 'c'])\n");
  ::testing::internal::CaptureStdout();
  // A column of nulls alone also triggers the notice, this time with an empty sample since there
  // is no value to show.
  EXPECT_EQ(eval(df, "n * 2"), "float64[nan, nan, nan, nan, nan, nan]");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[DSL] _coerce_numeric_if_needed: all values became NaN after coerce (n=6, dtype=object, sample=[])\n");
  // One number read is enough for silence; so is a frame without rows.
  ::testing::internal::CaptureStdout();
  // Only the second row of m reads as a number, giving 1 + 1 = 2.0; the other rows become NaN.
  EXPECT_EQ(eval(df, "m + 1"), "float64[nan, 2.0, nan, nan, nan, nan]");
  EXPECT_EQ(eval(frame({{"w", texts({})}}), "w + 1"), "int64[]");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Both sides are trimmed and lower-cased, so ' Ankara ' equals 'ANKARA'. Lowering İ leaves a
// combining dot, which is why 'izmir' finds IZMIR but not İZMİR. Numbers are compared by their
// text form: the 0 in r is written 0.0 and does not equal '0'. The midnight row of dt does not
// equal '2024-01-31' as text, yet >= compares times and accepts it.
TEST(DslOperators, EqualityComparesTextFormsWhenATextIsInvolved) {
  // A missing value equals nothing, not even null, so = gives False for it and != gives True, as
  // in the last rows of tn != '12' and r != 2.5. Between numbers the type does not matter: 1 = 1.0
  // and i = 6.0 both hold.
  expect_values(sample(), {
                              {"t = 'ANKARA'", "bool[True, False, False]"},
                              {"t != 'ANKARA'", "bool[False, True, True]"},
                              {"t = 'izmir'", "bool[False, False, True]"},
                              {"t = 'i̇zmi̇r'", "bool[False, True, False]"},
                              {"i = '6'", "bool[True, False, False]"},
                              {"r = '2.5'", "bool[False, True, False]"},
                              {"r = '0'", "bool[False, False, False]"},
                              {"digits = 12", "bool[True, False, False]"},
                              {"b = 'TRUE'", "bool[True, False, True]"},
                              {"d = '2024-01-31'", "bool[True, True, False]"},
                              {"dt = '2024-01-31'", "bool[False, False, False]"},
                              {"dt >= '2024-01-31'", "bool[True, True, False]"},
                              {"d < '2024-02-01 00:00:01'", "bool[True, True, True]"},
                              {"dt > 'soon'", "error: could not convert string to Timestamp: 'soon'"},
                              {"tn = '12'", "bool[True, False, False]"},
                              {"tn != '12'", "bool[False, True, True]"},
                              {"t = null", "bool[False, False, False]"},
                              {"i = null", "bool[False, False, False]"},
                              {"i != null", "bool[True, True, True]"},
                              {"'a' = 'A'", "bool[True, True, True]"},
                              {"1 = 1", "True"},
                              {"1 = 1.0", "True"},
                              {"null = null", "False"},
                              {"i = 6.0", "bool[True, False, False]"},
                              {"r != 2.5", "bool[True, False, True]"},
                              {"o = 3", "bool[False, False, True]"},
                          });
  // Two general-values columns of texts that both hold a null compare exactly; when one of
  // them has no null it is a text operand and the comparison is trimmed and case-blind.
  const Frame two = frame({{"a", texts({" x", "Y", NA})}, {"b", texts({"x", "Y", NA})}, {"c", texts({"X", "y", "z"})}});
  // Row one shows the difference: ' x' against 'x' fails in a = b, while ' x' against 'X' passes
  // in a = c. In the last row a and b are both missing and still count as unequal.
  expect_values(two, {{"a = b", "bool[False, True, False]"},
                      {"a != b", "bool[True, False, True]"},
                      {"a = c", "bool[True, True, False]"}});
  // The same five gives different answers: the decimal column is written 5.0 and does not equal
  // '5', while the whole one is written 5 and does.
  expect_values(frame({{"f", reals({5.0})}, {"n", ints({5})}, {"s", texts({"5"})}}),
                {{"f = '5'", "bool[False]"}, {"n = '5'", "bool[True]"}, {"s = 5", "bool[True]"}});
  // Text columns against texts and each other, ASCII rows and rows beyond it alike.
  const Frame regions = frame({{"r", texts({" Ege ", "EGE", "İç Anadolu", " iç anadolu", NA, "Egé\t"})},
                               {"s", texts({"ege", "x", "i̇ç anadolu", "İÇ ANADOLU", "a", "EGÉ"})}});
  // The literal is trimmed like the cells and may stand on either side. In r = s the third row
  // matches because İ lowers to the same i with combining dot that s already holds; the fourth
  // sets a plain i against that form and fails. The missing cell of r answers False for = and True
  // for !=.
  expect_values(regions, {{"r = 'ege'", "bool[True, True, False, False, False, False]"},
                          {"r != ' EGE'", "bool[False, False, True, True, True, True]"},
                          {"'EGE ' = r", "bool[True, True, False, False, False, False]"},
                          {"r = 'İç Anadolu'", "bool[False, False, True, False, False, False]"},
                          {"r = 'iç anadolu'", "bool[False, False, False, True, False, False]"},
                          {"r = 'egé'", "bool[False, False, False, False, False, True]"},
                          {"r = s", "bool[True, False, True, False, False, True]"},
                          {"s != r", "bool[False, True, False, True, True, False]"},
                          {"s = 'EGÉ'", "bool[False, False, False, False, False, True]"}});
}

// Rows beyond ASCII that repeat a text answer alike, before and after the texts whose answers
// are kept run out (6,000 distinct ones here, more than are kept).
TEST(DslOperators, RepeatedTextsBeyondAsciiAnswerAlikeWhenManyAreDistinct) {
  std::vector<std::string> cells;
  std::string expected = "bool[";
  for (int i = 0; i < 6000; ++i) {
    cells.push_back("Çay " + std::to_string(i));
    // Two spellings of the searched text that differ in case and padding take turns, so each
    // distinct cell is followed by a cell that has to match.
    cells.push_back(i % 2 ? "ÇAY 7" : " çay 7\t");
    // Among the numbered cells only "Çay 7" equals the literal, so one True is expected there,
    // while the repeated cell after it is True in all 6,000 rounds.
    expected += std::string(i == 7 ? "True" : "False") + ", True, ";
  }
  // Drops the comma and blank left behind by the last round before the bracket is closed.
  expected.resize(expected.size() - 2);
  expected += "]";
  const Frame df = frame({{"r", texts(cells)}});
  ExpressionParser p("r = 'çay 7'");
  const EvalValue v = evaluate_expr(df, p.parse_full_expr());
  EXPECT_EQ(value_text(v), expected);
}

// Unlike equality, ordering between texts neither trims nor ignores case: 'a' > 'B' holds, and '
// a' sorts before 'a' because of its blank. Texts are not read as numbers either, so '9' > '10' is
// true. Comparisons with a missing value are False, whichever side it stands on.
TEST(DslOperators, Ordering) {
  // A text against a number is an error, not False. For o > 1 the text in its first row is enough
  // to fail the whole expression, although the last row holds a 3.
  expect_values(sample(), {
                              {"'9' > '10'", "True"},
                              {"'a' > 'B'", "True"},
                              {"' a' < 'a'", "True"},
                              {"i > 0", "bool[True, False, False]"},
                              {"r >= 0", "bool[True, True, False]"},
                              {"r < null", "bool[False, False, False]"},
                              {"t < 'J'", "bool[True, False, True]"},
                              {"b > 0", "bool[True, False, True]"},
                              {"i > 'a'", "error: '>' not supported between instances of 'int' and 'str'"},
                              {"o > 1", "error: '>' not supported between instances of 'str' and 'int'"},
                              {"tn > '1'", "bool[True, True, False]"},
                              {"2 < 'a'", "error: '<' not supported between instances of 'int' and 'str'"},
                          });
}

// The operands need not be truth values: zero, NaN, null and the empty text count as false, and
// other texts count as true, even 'false'. Results have one entry per row even when all operands
// are literals, so not 0 gives three values.
TEST(DslOperators, LogicAndNegation) {
  // r is 0, 2.5 and NaN, so only its middle row counts as true: r and true gives False, True,
  // False, and not r gives the reverse.
  expect_values(sample(), {
                              {"null or true", "bool[True, True, True]"},
                              {"null and true", "bool[False, False, False]"},
                              {"r and true", "bool[False, True, False]"},
                              {"i or r", "bool[True, True, False]"},
                              {"t and ''", "bool[False, False, False]"},
                              {"not r", "bool[True, False, True]"},
                              {"not 'false'", "bool[False, False, False]"},
                              {"not 0", "bool[True, True, True]"},
                              {"not true", "bool[False, False, False]"},
                              {"not o", "bool[False, True, False]"},
                              {"not null", "bool[True, True, True]"},
                          });
}

// Both bounds are included, so r between 0 and 2.5 accepts its 0 and its 2.5. Reversed bounds are
// not swapped: between 3 and 1 matches nothing. A missing value is never between. For a date
// column the text bounds are read as dates.
TEST(DslOperators, BetweenIsNullAndLists) {
  // Empty text and zero are not null. A list literal may hold calculations on constants, so -2 + 3
  // is stored as 1, but a column inside it is an error because a list has no rows.
  expect_values(sample(), {
                              {"r between 0 and 2.5", "bool[True, True, False]"},
                              {"i between 3 and 1", "bool[False, False, False]"},
                              {"i between -6 and 6", "bool[True, True, True]"},
                              {"1 between 0 and 2", "True"},
                              {"d between '2024-01-01' and '2024-01-31'", "bool[True, True, False]"},
                              {"r is null", "bool[False, False, True]"},
                              {"r is not null", "bool[True, True, False]"},
                              {"o is null", "bool[False, True, False]"},
                              {"dt is null", "bool[False, False, True]"},
                              {"'' is null", "bool[False, False, False]"},
                              {"0 is null", "bool[False, False, False]"},
                              {"null is null", "bool[True, True, True]"},
                              {"[1, 'a', null]", "[1, 'a', None]"},
                              {"[1, -2 + 3]", "[1, 1]"},
                              {"[1, i]", "error: List literals cannot contain row-wise expressions"},
                          });
}

TEST(DslOperators, InComparesTextFormsOnTextColumnsAndValuesOtherwise) {
  // A gap decides how a text column is matched. fruit has none and is compared trimmed and
  // case-blind, so ' Apple ' is found by 'apple'. gaps contains a missing value and is compared
  // exactly, so 'A' does not find 'a'. Filling that gap would change the expected answers.
  const Frame df = frame({
      {"fruit", texts({" Apple ", "pear", "plum"})},
      {"code", texts({"1", "1.0", "2"})},
      {"real", reals({2.0, 3.0, nan})},
      {"int", ints({1, 2, 3})},
      {"gaps", texts({"a", NA, "b"})},
      {"flag", flags({1, 0, 1})},
      {"mixed", objects({Json(2), Json("2"), Json(nullptr)})},
  });
  // On a text column without gaps the list items are compared by their text form, so [1] finds "1"
  // but not "1.0". Elsewhere types count: real finds 2 but not '2', and flag treats 1 as true. A
  // null in the list matches missing cells; without it a missing cell is False for in and True for
  // not in. [1 + 1, 0] is accepted as a list with 2 as its first item, but a bracket holding only
  // 1 + 1 is refused.
  expect_values(df, {
                        {"fruit in ['apple', 'PEAR']", "bool[True, True, False]"},
                        {"fruit not in ['apple', 'PEAR']", "bool[False, False, True]"},
                        {"code in [1]", "bool[True, False, False]"},
                        {"code in [1.0]", "bool[False, True, False]"},
                        {"code in [true, 2]", "bool[False, False, True]"},
                        {"real in [2]", "bool[True, False, False]"},
                        {"real in ['2']", "bool[False, False, False]"},
                        {"real not in [2]", "bool[False, True, True]"},
                        {"int in [2.0, 3]", "bool[False, True, True]"},
                        {"flag in [1]", "bool[True, False, True]"},
                        {"gaps in ['a']", "bool[True, False, False]"},
                        {"gaps not in ['a']", "bool[False, True, True]"},
                        {"gaps in ['A']", "bool[False, False, False]"},
                        {"gaps in ['b', null]", "bool[False, True, True]"},
                        {"gaps in []", "bool[False, False, False]"},
                        {"gaps not in []", "bool[True, True, True]"},
                        {"mixed in [2]", "bool[True, False, False]"},
                        {"mixed in ['2']", "bool[False, True, False]"},
                        {"'x' in ['X ', 'y']", "bool[True, True, True]"},
                        {"int in [1 + 1, 0]", "bool[False, True, False]"},
                        {"int in [1 + 1]", "error: Expected list literal"},
                        {"int in [int, 1]", "error: IN list cannot contain row-wise expressions"},
                        {"int in [1, nosuch]", "error: Unknown column: nosuch"},
                    });
}

// The nosuch column shows which branches are evaluated. A THEN that no row takes is skipped, as
// with i > 100, and so it raises no error. ELSE is evaluated even when each row has already
// matched, as with i > -100, and so is the condition itself.
TEST(DslOperators, CaseTakesTheFirstClauseAndEvaluatesOnlyWhatIsTaken) {
  // Rows that match no clause stay missing when there is no ELSE: None in general, NaT when the
  // taken values are times. Mixed branches keep each value as it was, so 5 beside 2.5 stays whole
  // in an object column, and a time beside a text is shown as text. A condition of 0 or NaN counts
  // as false, which sends rows one and three of r to 'no'.
  expect_values(sample(), {
                              {"case when i > 0 then 'pos' when i >= -6 then 'rest' end", "str['pos', 'rest', 'rest']"},
                              {"case when i > 0 then 'pos' when i = 0 then 'zero' end", "str['pos', None, 'zero']"},
                              {"case when i > 0 then 1 end", "object[1, None, None]"},
                              {"case when i > 0 then 1 else 0 end", "int64[1, 0, 0]"},
                              {"case when i > 0 then 5 else 2.5 end", "object[5, 2.5, 2.5]"},
                              {"case when i > 0 then r else i end", "object[0.0, -6, 0]"},
                              {"case when r then 'yes' else 'no' end", "str['no', 'yes', 'no']"},
                              {"case when i > 0 then d end", "datetime[2024-01-31, NaT, NaT]"},
                              {"case when i > 0 then d else 'none' end", "object['2024-01-31 00:00:00', 'none', 'none']"},
                              {"case when b then true else false end", "bool[True, False, True]"},
                              {"case when i > 100 then nosuch else 0 end", "int64[0, 0, 0]"},
                              {"case when i > -100 then 1 else nosuch end", "error: Unknown column: nosuch"},
                              {"case when nosuch then 1 end", "error: Unknown column: nosuch"},
                              {"1 + case when i > 0 then 1 else 0 end", "int64[2, 1, 1]"},
                          });
  // Without rows no THEN is evaluated, and ELSE still is.
  const Frame empty = frame({{"i", ints({})}});
  // The result is an object column although ELSE yields the whole number 1, because there is no
  // row for it to fill.
  EXPECT_EQ(eval(empty, "case when i > 0 then nosuch else 1 end"), "object[]");
  EXPECT_EQ(eval(empty, "case when i > 0 then 1 else nosuch end"), "error: Unknown column: nosuch");
}

TEST(DslOperators, ColumnsResolveExactlyFirstThenByNormalisedName) {
  const Frame df = frame({{"Sales Amount", ints({1})}, {"sales_amount", ints({2})}, {"Ürün Adı", ints({3})}});
  EXPECT_EQ(_resolve_column(df, "sales_amount"), "sales_amount");
  // Both sales columns normalise to sales_amount, so the name alone cannot decide between them;
  // the column that comes first in the frame wins.
  EXPECT_EQ(_resolve_column(df, "Sales-Amount"), "Sales Amount");
  EXPECT_EQ(_resolve_column(df, "sales.amount"), "Sales Amount");
  // Surrounding blanks are dropped before the exact match, so this finds the second column,
  // whereas the dashed and dotted spellings go to the first.
  EXPECT_EQ(_resolve_column(df, "  sales_amount "), "sales_amount");
  EXPECT_EQ(_resolve_column(df, "ürün-adı"), "Ürün Adı");
  // Default lower-casing: the capital I is no dotless ı.
  EXPECT_THROW(_resolve_column(df, "ÜRÜN ADI"), vx::py::ValueError);
  try {
    _resolve_column(df, " nope ");
    ADD_FAILURE();
  } catch (const vx::py::ValueError& e) {
    // The message quotes the name with its blanks untouched: of the two spaces after the colon,
    // the second belongs to the name.
    EXPECT_EQ(std::string(e.what()), "Unknown column:  nope ");
  }
  // Takes 1 from the first sales column and 3 from the other name, giving 4; resolving to
  // sales_amount instead would give 5.
  EXPECT_EQ(eval(df, "[Sales-Amount] + [ürün adı]"), "int64[4]");
}

}  // namespace
}  // namespace vx::transform::testing
