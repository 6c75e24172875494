// Window calls: numbering with ties and missing values, offsets, running and rolling frames,
// partitions, the order of the checks and their messages.
#include "dsl_eval_support.h"

namespace vx::transform::testing {
namespace {

// Expected vectors are in input row order, not sort order. Descending, the 7 in row 4 gets 1, the
// two 5s in rows 1 and 3 get 2 and 3 as they came in, and the nan gets 4: int64[2, 4, 3, 1].
// Ascending moves the 7 to 3 while the nan stays at 4, so reversing the sort must not move missing
// values to the front.
TEST(DslWindow, NumberingFollowsTheSortWithMissingLastAndTiesInInputOrder) {
  const Frame df = frame({{"score", reals({5, nan, 5, 7})}, {"g", texts({"a", "b", "a", "b"})}});
  // The two calls naming nosuch pass because row_number and count never resolve their argument.
  // Sorting or partitioning by the literal 1 is accepted too: it leaves input order, or a single
  // partition. A frame reaching 1 following is taken without effect by row_number, though sum
  // refuses the same frame in the check-order test below.
  expect_values(df, {
                        {"row_number() OVER (ORDER BY score DESC)", "int64[2, 4, 3, 1]"},
                        {"dense_rank() over (order by score desc)", "int64[2, 3, 2, 1]"},
                        {"row_number() over (order by score)", "int64[1, 4, 2, 3]"},
                        {"dense_rank() over (order by score)", "int64[1, 3, 1, 2]"},
                        {"row_number() over (partition by g order by score desc)", "int64[1, 2, 2, 1]"},
                        {"dense_rank() over (partition by g order by g, score)", "int64[1, 2, 1, 1]"},
                        {"count() over (order by score)", "int64[1, 4, 2, 3]"},
                        {"row_number() over (order by 1)", "int64[1, 2, 3, 4]"},
                        {"row_number() over (partition by 1 order by score)", "int64[1, 4, 2, 3]"},
                        {"row_number() over (order by score desc) * 10", "int64[20, 40, 30, 10]"},
                        {"Row_Number(nosuch) over (order by score)", "int64[1, 4, 2, 3]"},
                        {"count(nosuch) over (order by score)", "int64[1, 4, 2, 3]"},
                        {"row_number() over (order by score rows between 1 preceding and 1 following)",
                         "int64[1, 4, 2, 3]"},
                    });
  // A missing partition key makes a partition of its own, numbered from 1.
  const Frame keys = frame({{"k", texts({"x", NA, "x", NA})}, {"v", ints({4, 3, 2, 1})}});
  // Partition x holds rows 1 and 3 with v 4 and 2, so row 3 gets 1 and row 1 gets 2. The two
  // missing keys in rows 2 and 4, with v 3 and 1, number the same way among themselves.
  EXPECT_EQ(eval(keys, "row_number() over (partition by k order by v)"), "int64[2, 2, 1, 1]");
  // As a sort key, missing texts tie with each other: both take rank 2, after x.
  EXPECT_EQ(eval(keys, "dense_rank() over (order by k)"), "int64[1, 2, 1, 2]");
}

// nan never compares equal to itself, so grouping or ranking by plain comparison would give the
// two nan rows separate ranks and partitions. The expected results need one shared value per key
// type.
TEST(DslWindow, MissingRealAndTimeKeysAreOneValue) {
  // The last two keys differ in sign bit but compare equal, so -0.0 and 0.0 must share rank 1 and
  // one partition. A key built from the raw bits would split them.
  const Frame df = frame({{"k", reals({1.0, nan, 1.0, nan, -0.0, 0.0})},
                          {"d", times({"2024-01-01", "", "2030-06-01", "", "2024-01-01", "1999-01-01"})},
                          {"v", ints({1, 2, 3, 4, 5, 6})}});
  // In the sum over d, rows 2 and 4 form one partition and add up to 2 and then 6. Rows 1 and 5
  // share a date and give 1 and 6, while rows 3 and 6 stand alone with their own values.
  expect_values(df, {
                        {"dense_rank() over (order by k)", "int64[2, 3, 2, 3, 1, 1]"},
                        {"row_number() over (partition by k order by v)", "int64[1, 1, 2, 2, 1, 2]"},
                        {"dense_rank() over (order by d)", "int64[2, 4, 3, 4, 2, 1]"},
                        {"sum(v) over (partition by d order by v)", "int64[1, 2, 3, 6, 6, 6]"},
                    });
}

// Several of these calls break more than one rule, and the message shows which check comes first:
// function name, presence of order by, columns of the window clause, number of arguments, then the
// argument's column. For instance SUM(x, d) over (order by nosuch) reports the column, not the
// extra argument.
TEST(DslWindow, ChecksComeInTheirOrder) {
  const Frame df = frame({{"x", ints({1, 2})}, {"d", ints({2, 1})}});
  // Messages quote the function as the script spelled it, so Avg stays Avg and SUM stays SUM.
  // Offset errors carry the wording of Python's int(), and a default that names a column is looked
  // up like any other.
  expect_values(df, {
                        {"max(x) over (order by d)", "error: Unknown window function: max"},
                        {"max(nosuch) over (partition by nosuch)", "error: Unknown window function: max"},
                        {"SUM(x) over (partition by d)", "error: Window function requires order by"},
                        {"SUM(x) over (order by nosuch)", "error: Unknown column: nosuch"},
                        {"SUM(x, d) over (order by nosuch)", "error: Unknown column: nosuch"},
                        {"SUM(x, d) over (order by d)", "error: SUM requires 1 argument"},
                        {"SUM() over (order by d)", "error: SUM requires 1 argument"},
                        {"Avg(nosuch, 1) over (order by d)", "error: Avg requires 1 argument"},
                        {"sum(nosuch) over (order by d)", "error: Unknown column: nosuch"},
                        {"lag() over (order by d)", "error: lag requires at least 1 argument"},
                        {"sum(x) over (order by d rows between 1 preceding and 1 following)",
                         "error: Unsupported window frame"},
                        {"sum(x) over (order by d rows between current row and current row)",
                         "error: Unsupported window frame"},
                        {"count() over (order by d rows between 1 following and current row)",
                         "error: Unsupported window frame"},
                        {"lag(x, 'abc') over (order by d)", "error: invalid literal for int() with base 10: 'abc'"},
                        {"lag(x, null) over (order by d)",
                         "error: int() argument must be a string, a bytes-like object or a real number, not 'NoneType'"},
                        {"lag(x, 1, nosuch) over (order by d)", "error: Unknown column: nosuch"},
                    });
  // Without rows: with partition keys there is no partition, so frame, offset and default
  // are never looked at; without them the one empty partition still is.
  const Frame empty = frame({{"x", ints({})}, {"d", ints({})}});
  // Both partitioned calls would fail if they had a row to work on. As no partition is processed,
  // no typed value is produced either, and the result is an empty object column.
  EXPECT_EQ(eval(empty, "sum(x) over (partition by d order by d rows between current row and current row)"),
            "object[]");
  EXPECT_EQ(eval(empty, "lag(x, 'abc') over (partition by d order by d)"), "object[]");
  // The same frame as above now fails, because the single partition is evaluated even with no rows
  // in it.
  EXPECT_EQ(eval(empty, "sum(x) over (order by d rows between current row and current row)"),
            "error: Unsupported window frame");
  // Going through that one empty partition also fixes the type: int64 here, against object in the
  // partitioned calls.
  EXPECT_EQ(eval(empty, "row_number() over (order by d)"), "int64[]");
}

// A row with nothing at the offset gets a missing value, which turns an integer column into
// float64. With offset 0 no row lacks a source, so y stays int64.
TEST(DslWindow, Offsets) {
  const Frame df = frame({{"x", reals({4, nan, 6, 8})}, {"y", ints({10, 20, 30, 40})}, {"d", ints({1, 2, 3, 4})},
                          {"g", texts({"a", "a", "b", "b"})}});
  // 1.7 is cut to 1. The unquoted -1 gives the same result as 1, while the quoted '-1' looks the
  // other way: row 1 takes 20 from row 2. A default also replaces a missing value found at the
  // offset: in lag(x, 1, 0) row 3 looks at the nan in row 2 and yields 0. A default column is read
  // at the current row, so lag(x, 1, y) gives 30 there.
  expect_values(df, {
                        {"lag(x) over (order by d)", "float64[nan, 4.0, nan, 6.0]"},
                        {"lag(x) over (partition by g order by d)", "float64[nan, 4.0, nan, 6.0]"},
                        {"lead(y) over (partition by g order by d)", "float64[20.0, nan, 40.0, nan]"},
                        {"lead(y, 0) over (order by d)", "int64[10, 20, 30, 40]"},
                        {"lag(y, -1) over (order by d)", "float64[nan, 10.0, 20.0, 30.0]"},
                        {"lag(y, 1.7) over (order by d)", "float64[nan, 10.0, 20.0, 30.0]"},
                        {"lag(y, '-1') over (order by d)", "float64[20.0, 30.0, 40.0, nan]"},
                        {"lag(y, 2) over (order by d desc)", "float64[30.0, 40.0, nan, nan]"},
                        {"lag(y, 9223372036854775807) over (order by d)", "float64[nan, nan, nan, nan]"},
                        {"lag(x, 1, 0) over (order by d)", "float64[0.0, 4.0, 0.0, 6.0]"},
                        {"lag(x, 1, y) over (order by d)", "float64[10.0, 4.0, 30.0, 6.0]"},
                        {"lag(x, 1, null) over (order by d)", "float64[nan, 4.0, nan, 6.0]"},
                        {"lag(g, 1, 'none') over (order by d)", "str['none', 'a', 'a', 'b']"},
                        {"lag(y, 1, 'none') over (order by d)", "object['none', 10.0, 20.0, 30.0]"},
                    });
}

// Two kinds of calculation meet here. Without a frame, or with unbounded preceding, sums and
// averages run on and a missing input leaves its own row missing. With a numbered frame, a missing
// row still gets the result of the present values in its window, and the result is float64 even
// for count.
TEST(DslWindow, RunningAndRollingFrames) {
  const Frame df = frame({{"x", reals({1, nan, 2, 4})}, {"i", ints({1, 2, 3, 4})}, {"tie", ints({1, 1, 1, 2})},
                          {"t", texts({"12", "abc", "3", NA})}, {"d", ints({1, 2, 3, 4})},
                          {"tf", objects({Json(true), Json(false), Json(true), Json(true)})}});
  // For x = 1, nan, 2, 4 the running sum is 1, nan, 3, 7 and the last average is 7 / 3. With 1
  // preceding, row 2 gives 1 instead of nan. Ties don't share a total: ordering by tie desc starts
  // at row 4 with 4, then adds rows 1 to 3 for 5, 7 and 10. The largest int64 as frame size must
  // not overflow.
  expect_values(df, {
                        {"sum(x) over (order by d)", "float64[1.0, nan, 3.0, 7.0]"},
                        // General values that are all truth values count as 1 and 0.
                        {"sum(tf) over (order by d)", "int64[1, 1, 2, 3]"},
                        {"avg(tf) over (order by d rows between 1 preceding and current row)",
                         "float64[1.0, 0.5, 0.5, 1.0]"},
                        // Averages divide by the present values so far.
                        {"avg(x) over (order by d)", "float64[1.0, nan, 1.5, 2.3333333333333335]"},
                        {"avg(x) over (order by d rows between unbounded preceding and current row)",
                         "float64[1.0, nan, 1.5, 2.3333333333333335]"},
                        {"sum(i) over (order by d)", "int64[1, 3, 6, 10]"},
                        {"sum(i) over (order by tie)", "int64[1, 3, 6, 10]"},
                        {"sum(i) over (order by tie desc)", "int64[5, 7, 10, 4]"},
                        {"count() over (order by d)", "int64[1, 2, 3, 4]"},
                        {"count(x) over (order by d)", "int64[1, 2, 3, 4]"},
                        {"sum(t) over (order by d)", "float64[12.0, nan, 15.0, nan]"},
                        {"avg(x) over (order by d rows between 2 preceding and current row)",
                         "float64[1.0, 1.0, 1.5, 3.0]"},
                        {"sum(x) over (order by d rows between 1 preceding and current row)",
                         "float64[1.0, 1.0, 2.0, 6.0]"},
                        {"sum(x) over (order by d rows between 0 preceding and current row)",
                         "float64[1.0, nan, 2.0, 4.0]"},
                        {"count() over (order by d rows between 0 preceding and current row)",
                         "float64[1.0, 1.0, 1.0, 1.0]"},
                        {"count() over (order by d rows between 2 preceding and current row)",
                         "float64[1.0, 2.0, 3.0, 3.0]"},
                        {"sum(i) over (order by d rows between 1 preceding and current row)",
                         "float64[1.0, 3.0, 5.0, 7.0]"},
                        {"sum(i) over (partition by tie order by d rows between 1 preceding and current row)",
                         "float64[1.0, 3.0, 5.0, 4.0]"},
                        {"sum(i) over (order by d desc)", "int64[10, 9, 7, 4]"},
                        {"sum(x) over (order by d rows between 9223372036854775807 preceding and current row)",
                         "float64[1.0, 1.0, 3.0, 7.0]"},
                    });
  // An infinity leaves the rolling window again.
  const Frame inf = frame({{"x", reals({1, std::numeric_limits<double>::infinity(), 2, 3, -std::numeric_limits<double>::infinity(), 5})},
                           {"d", ints({1, 2, 3, 4, 5, 6})}});
  // A sum kept by adding the new value and subtracting the old one would turn to nan at row 4,
  // from infinity minus infinity, where 2 + 3 = 5 is expected. With 4 preceding, rows 5 and 6 see
  // both infinities at once, and there nan is the right sum.
  expect_values(inf, {{"sum(x) over (order by d rows between 1 preceding and current row)",
                       "float64[1.0, inf, inf, 5.0, -inf, -inf]"},
                      {"avg(x) over (order by d rows between 2 preceding and current row)",
                       "float64[1.0, inf, inf, inf, -inf, -inf]"},
                      {"sum(x) over (order by d rows between 4 preceding and current row)",
                       "float64[1.0, inf, inf, inf, nan, nan]"}});
}

// The rows are deliberately not in id order. Sorted by id the running sum is 10, 30, 60, and these
// go back to the rows with ids 1, 2 and 3, giving [60, 10, 30]. The new columns follow the input's
// in statement order.
TEST(DslWindow, ResultFollowsTheInputRowsThroughAScript) {
  const Frame df = frame({{"id", ints({3, 1, 2})}, {"v", ints({30, 10, 20})}});
  EXPECT_EQ(run(df, "column rn = row_number() over (order by id)\ncolumn s = sum(v) over (order by id)"),
            "id: int64[3, 1, 2] | v: int64[30, 10, 20] | rn: int64[3, 1, 2] | s: int64[60, 10, 30]");
}

}  // namespace
}  // namespace vx::transform::testing
