// The scalar functions: dispatch and argument counts, null handling, numbers, text and dates.
#include "dsl_eval_support.h"

namespace vx::transform::testing {
namespace {

// Three rows, each column carrying an edge case the tables below rely on. Only n is free of gaps
// among the numbers, so its results can stay int64. The empty text in d becomes a missing time, ds
// mixes two date layouts, and the last row of us has 13 where a month would stand. In e an empty
// text sits beside a missing one, so the two can be told apart. Changing a cell or the row order
// changes expected lists in all the tests here.
Frame sample() {
  return frame({
      {"city", texts({"Ankara", " istanbul\t", NA})},
      {"x", reals({2.5, -2.1, nan})},
      {"n", ints({3, -25, 7})},
      {"d", times({"2024-01-01", "2024-05-17 13:45", ""})},
      {"ds", texts({"2024-01-07", "11/30/2024", "not a date"})},
      {"us", texts({"03/05/2024", "12/31/2024", "13/01/2024"})},
      {"status", texts({"N/A ", "ok", NA})},
      {"e", texts({"", NA, "v"})},
  });
}

// Pins the order in which failures surface. Both sum(nosuch) and nosuchfunc(nosuch) report the
// column, so arguments are evaluated before the function itself is judged. Surplus arguments are
// evaluated too and then ignored: upper(city, 1) works, while upper(city, nosuch) fails. Function
// names match without regard to case, but messages repeat them as written, as with Count. A grain
// is trimmed and lower-cased first, so ' WEEK ' is reported as week.
TEST(DslFunctions, DispatchAndCounts) {
  // Each row pairs an expression with the text form of its result, or with "error: " and the
  // message. The form starts with the column type, so a result that turns from int64 into float64
  // fails even when the numbers are equal.
  expect_values(sample(), {
                              {"COALESCE(x, 0)", "float64[2.5, -2.1, 0.0]"},
                              {"Foo(x)", "error: Unknown function: Foo"},
                              {"sum(x)", "error: Aggregate function requires group by or over: sum"},
                              {"Count()", "error: Aggregate function requires group by or over: Count"},
                              {"row_number()", "error: Unknown function: row_number"},
                              {"lag(x)", "error: Unknown function: lag"},
                              {"sum(nosuch)", "error: Unknown column: nosuch"},
                              {"nosuchfunc(nosuch)", "error: Unknown column: nosuch"},
                              {"nullif(x)", "error: nullif requires 2 arguments"},
                              {"nullif(x, 1, 2)", "error: nullif requires 2 arguments"},
                              {"safe_divide(x, 1)", "error: safe_divide requires 3 arguments"},
                              {"replace(city, 'a')", "error: replace requires 3 arguments"},
                              {"date_trunc('month')", "error: date_trunc requires 2 arguments"},
                              {"date_trunc('week', d)", "error: Unsupported date_trunc grain: week"},
                              {"date_trunc(' WEEK ', d)", "error: Unsupported date_trunc grain: week"},
                              {"abs()", "error: list index out of range"},
                              {"upper(city, nosuch)", "error: Unknown column: nosuch"},
                              {"upper(city, 1)", "str['ANKARA', ' ISTANBUL\\t', None]"},
                          });
}

// Missing and empty are different things: coalesce(e, 'z') keeps the '' of row one and fills only
// row two. Arguments are tried row by row, so in coalesce(city, e, 'none') the last row takes 'v'
// from e and never reaches 'none'. nullif compares texts trimmed and case-blind, which is why "N/A
// " is matched by 'n/a'.
TEST(DslFunctions, NullHandling) {
  // The type of a nullif result depends on whether a row was blanked: nullif(n, 3) hits the first
  // row and becomes object, while nullif(n, 99) hits none and stays int64.
  expect_values(sample(), {
                              {"coalesce()", "object[None, None, None]"},
                              {"coalesce(x)", "float64[2.5, -2.1, nan]"},
                              {"coalesce(e, 'z')", "str['', 'z', 'v']"},
                              {"coalesce(city, e, 'none')", "str['Ankara', ' istanbul\\t', 'v']"},
                              {"coalesce(x, 'none')", "object[2.5, -2.1, 'none']"},
                              {"coalesce(null, n)", "int64[3, -25, 7]"},
                              {"nullif(status, 'n/a')", "str[None, 'ok', None]"},
                              {"nullif(n, 3)", "object[None, -25, 7]"},
                              {"nullif(n, 99)", "int64[3, -25, 7]"},
                          });
  // A value's text form never depends on the other rows: a number taken from beside a decimal
  // column is decimal whether or not another row holds a decimal.
  expect_values(frame({{"f", reals({nan})}}), {{"to_text(coalesce(f, 0))", "str['0.0']"}});
  expect_values(frame({{"f", reals({nan, 1.5})}}), {{"to_text(coalesce(f, 0))", "str['0.0', '1.5']"}});
  // Beside a truth value too: the whole number taken next to a decimal column is decimal.
  expect_values(frame({{"b", flags({1, 0})}, {"n", ints({4, 5})}, {"f", reals({nan, nan})}}),
                {{"to_text(coalesce(case when b then n else b end, f))", "str['4.0', 'False']"}});
  // The unused side still decides the type: n has no gap, yet a fallback of 0.5 turns its 4 into
  // 4.0. Only when both sides are whole, as in coalesce(n, 0), does the result stay int64.
  expect_values(frame({{"f", reals({nan})}, {"n", ints({4})}}),
                {{"coalesce(f, 0)", "float64[0.0]"}, {"coalesce(n, 0.5)", "float64[4.0]"}, {"coalesce(n, 0)", "int64[4]"}});
}

// Rounding sends ties to the even neighbour: 2.5 gives 2, 3.5 gives 4, 0.125 gives 0.12, and -25
// at -1 digits gives -20. 2.675 is no tie, because the nearest double lies just below it, hence
// 2.67. The digit count may be a fraction or a numeric text, but a column is refused. ceil and
// floor return float64 even for the whole numbers of n.
TEST(DslFunctions, Numbers) {
  // safe_divide falls back to its third argument when the divisor is zero or not a number, and
  // also when the dividend is missing. The fallback may be a column read row by row:
  // safe_divide(n, x, n) gives 3 / 2.5 = 1.2, then -25 / -2.1, and in the last row, where x is
  // NaN, n itself as 7.0. Because 'inf' does not read as a number, safe_divide('inf', 1, 0) ends
  // in the fallback as well.
  expect_values(sample(), {
                              {"abs(n)", "int64[3, 25, 7]"},
                              {"abs(x)", "float64[2.5, 2.1, nan]"},
                              {"abs('x')", "error: bad operand type for abs(): 'str'"},
                              {"round(x)", "float64[2.0, -2.0, nan]"},
                              {"round(2.5)", "float64[2.0, 2.0, 2.0]"},
                              {"round(3.5)", "float64[4.0, 4.0, 4.0]"},
                              {"round(0.125, 2)", "float64[0.12, 0.12, 0.12]"},
                              {"round(2.675, 2)", "float64[2.67, 2.67, 2.67]"},
                              {"round(x, 1.9)", "float64[2.5, -2.1, nan]"},
                              {"round(n, -1)", "int64[0, -20, 10]"},
                              {"round(n)", "int64[3, -25, 7]"},
                              {"round(x, '1')", "float64[2.5, -2.1, nan]"},
                              {"round(x, 'a')", "error: invalid literal for int() with base 10: 'a'"},
                              {"round(x, n)", "error: round needs a single whole number of digits, not a column"},
                              {"round(city)", "error: bad operand type for round(): 'str'"},
                              {"ceil(2.1)", "float64[3.0, 3.0, 3.0]"},
                              {"floor(-2.1)", "float64[-3.0, -3.0, -3.0]"},
                              {"ceil(n)", "float64[3.0, -25.0, 7.0]"},
                              {"floor(x)", "float64[2.0, -3.0, nan]"},
                              {"safe_divide(10, 0, 0)", "float64[0.0, 0.0, 0.0]"},
                              {"safe_divide(10, 'x', -1)", "float64[-1.0, -1.0, -1.0]"},
                              {"safe_divide(7, 2, 0)", "float64[3.5, 3.5, 3.5]"},
                              {"safe_divide(x, 1, 0)", "float64[2.5, -2.1, 0.0]"},
                              {"safe_divide(n, x, n)", "float64[1.2, 11.904761904761905, 7.0]"},
                              {"safe_divide('12', '4', 0)", "float64[3.0, 3.0, 3.0]"},
                              {"safe_divide(x, 0, 'none')", "str['none', 'none', 'none']"},
                              {"to_number('12,5')", "float64[nan, nan, nan]"},
                              {"to_number('')", "float64[nan, nan, nan]"},
                              {"to_number(' 42 ')", "int64[42, 42, 42]"},
                              {"to_number(status)", "float64[nan, nan, nan]"},
                              {"to_number(x)", "float64[2.5, -2.1, nan]"},
                              // Words are not numbers, the spellings of infinity and NaN included.
                              {"to_number('inf')", "float64[nan, nan, nan]"},
                              {"to_number('-Infinity')", "float64[nan, nan, nan]"},
                              {"to_number(' INF ')", "float64[nan, nan, nan]"},
                              {"to_number('nan')", "float64[nan, nan, nan]"},
                              {"to_number('1e3')", "float64[1000.0, 1000.0, 1000.0]"},
                              {"to_number('-.5')", "float64[-0.5, -0.5, -0.5]"},
                              {"to_number('1_000')", "float64[nan, nan, nan]"},
                              {"safe_divide('inf', 1, 0)", "float64[0.0, 0.0, 0.0]"},
                              {"'inf' + n", "error: unsupported operand type(s) for +: 'str' and 'int64'"},
                          });
}

// Missing cells stay missing through trim, upper, lower, replace and to_text, but concat treats
// them as empty, so its last row is ' 7'. The searches answer False for them. contains ignores
// case while startswith does not: 'ANK' is found in Ankara, but 'ank' does not start it.
TEST(DslFunctions, Text) {
  // Arguments that are not texts are used in their text form: endswith(n, 5) is true for -25, and
  // replace(x, '.', ',') works on '2.5'. Case mapping follows no Turkish rule, so lowering İ
  // leaves an i followed by a combining dot. replace is case-sensitive and keeps the capital A in
  // 'Ank4r4'.
  expect_values(sample(), {
                              {"trim(city)", "str['Ankara', 'istanbul', None]"},
                              {"upper('istanbul')", "str['ISTANBUL', 'ISTANBUL', 'ISTANBUL']"},
                              {"lower('İSTANBUL')", "str['i̇stanbul', 'i̇stanbul', 'i̇stanbul']"},
                              {"upper(x)", "str['2.5', '-2.1', None]"},
                              {"lower(city)", "str['ankara', ' istanbul\\t', None]"},
                              {"replace(x, '.', ',')", "str['2,5', '-2,1', None]"},
                              {"replace(city, 'a', 4)", "str['Ank4r4', ' ist4nbul\\t', None]"},
                              {"replace(city, 'a', x)",
                               "error: replace needs a single value as its replacement text, not a column"},
                              {"concat(city, ' ', n)", "str['Ankara 3', ' istanbul\\t -25', ' 7']"},
                              {"concat()", "str['', '', '']"},
                              {"concat(1, 2)", "str['12', '12', '12']"},
                              {"concat(x, true, null)", "str['2.5True', '-2.1True', 'True']"},
                              {"contains(city, 'ANK')", "bool[True, False, False]"},
                              {"contains(city, 'stan')", "bool[False, True, False]"},
                              {"startswith(city, 'ank')", "bool[False, False, False]"},
                              {"startswith(city, 'Ank')", "bool[True, False, False]"},
                              {"endswith(city, 'ra')", "bool[True, False, False]"},
                              {"endswith(n, 5)", "bool[False, True, False]"},
                              {"to_text(n)", "str['3', '-25', '7']"},
                              {"to_text(x)", "str['2.5', '-2.1', None]"},
                              {"to_text(d)", "str['2024-01-01 00:00:00', '2024-05-17 13:45:00', None]"},
                          });
}

// Weekdays count from Monday as 0, so Sunday 2024-01-07 is 6. The parts of d are float64 because
// its missing row needs a NaN, whereas a literal without gaps gives int64. The text '2024' is read
// as a year, but the number 2024 is taken as an offset from the start of 1970 and lands in that
// year.
TEST(DslFunctions, Dates) {
  // Text that does not fit the layout becomes missing instead of failing, even when the whole
  // column is unreadable, as with year(city). The layout inferred for us puts the month first, so
  // '03/05/2024' is March 5, and '13/01/2024' turns into NaN instead of being reread with the day
  // first. date_trunc moves back to the start of the period: May 17 falls to April 1 for a
  // quarter.
  expect_values(sample(), {
                              {"weekday('2024-01-01')", "int64[0, 0, 0]"},
                              {"weekday('2024-01-07')", "int64[6, 6, 6]"},
                              {"weekday(d)", "float64[0.0, 4.0, nan]"},
                              {"quarter('2024-11-30')", "int64[4, 4, 4]"},
                              {"yearmonth('2024-11-30')", "str['2024-11', '2024-11', '2024-11']"},
                              {"yearmonth(d)", "str['2024-01', '2024-05', None]"},
                              {"year('2024')", "int64[2024, 2024, 2024]"},
                              {"year(2024)", "int64[1970, 1970, 1970]"},
                              {"year(d) * 100 + month(d)", "float64[202401.0, 202405.0, nan]"},
                              {"day(d)", "float64[1.0, 17.0, nan]"},
                              {"date_trunc('quarter', d)", "datetime[2024-01-01, 2024-04-01, NaT]"},
                              {"date_trunc(' Month ', d)", "datetime[2024-01-01, 2024-05-01, NaT]"},
                              {"date_trunc('YEAR', '2024-05-17 13:45')", "datetime[2024-01-01, 2024-01-01, 2024-01-01]"},
                              {"date_trunc('day', d)", "datetime[2024-01-01, 2024-05-17, NaT]"},
                              {"to_datetime('not a date')", "datetime[NaT, NaT, NaT]"},
                              {"to_date('2024-03-05 14:30')", "datetime[2024-03-05, 2024-03-05, 2024-03-05]"},
                              // One layout, inferred from the first value, for the whole column.
                              {"to_datetime(ds)", "datetime[2024-01-07, NaT, NaT]"},
                              {"month(us)", "float64[3.0, 12.0, nan]"},
                              {"day(us)", "float64[5.0, 31.0, nan]"},
                              {"year(city)", "float64[nan, nan, nan]"},
                          });
}

}  // namespace
}  // namespace vx::transform::testing
