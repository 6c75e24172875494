// Running scripts: the entry's errors, the six statements on a private copy, and group by
// with its labels, groups and metrics.
#include "dsl_eval_support.h"

#include <exception>

namespace vx::transform::testing {
namespace {

// The message, the message of the attached cause ("" without one).
std::pair<std::string, std::string> failure(const Frame& df, std::optional<std::string_view> script) {
  // Only a ValueError is turned into a pair; an exception of another type leaves the function and
  // fails the calling test.
  try {
    execute_dsl(df, script);
  } catch (const vx::py::ValueError& e) {
    try {
      // Throws the attached cause if there is one, which the inner catch then reports. Without a
      // cause it simply returns and the pair with an empty second text follows.
      std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
      return {e.what(), cause.what()};
    }
    return {e.what(), ""};
  }
  // Reached when the script ran without an error; the text matches no expected message, so the
  // comparison fails visibly.
  return {"no failure", ""};
}

TEST(DslExecute, EntryErrors) {
  const Frame df = frame({{"a", ints({1, 2})}});
  EXPECT_EQ(failure(df, std::nullopt), (std::pair<std::string, std::string>{"DSL script cannot be empty", ""}));
  // The ideographic space U+3000 counts as blank too, so a script made of white space alone is
  // treated like a missing one.
  EXPECT_EQ(failure(df, " \n\t\u3000 ").first, "DSL script cannot be empty");
  // The line number belongs to the cause; the outer error repeats that message behind "DSL parse
  // error: ".
  EXPECT_EQ(failure(df, "column x = (a"),
            (std::pair<std::string, std::string>{"DSL parse error: line 1: Unexpected end of expression",
                                                 "line 1: Unexpected end of expression"}));
  EXPECT_EQ(failure(df, "column x = b"),
            (std::pair<std::string, std::string>{"DSL runtime error: Unknown column: b", "Unknown column: b"}));
  EXPECT_EQ(failure(df, "column x = 1 / 0").first, "DSL runtime error: division by zero");
  // The second statement sees the frame the first one left, so `b` is unknown there. A runtime
  // error carries no line number.
  EXPECT_EQ(failure(df, "keep a\ncolumn y = b + 1").first, "DSL runtime error: Unknown column: b");
  // The parse error itself is the cause of "DSL parse error: ...".
  try {
    // The first `=` is taken as the comparison, and the second then stands where an operand should
    // be, hence the token named in the message.
    execute_dsl(df, "filter a ==");
    ADD_FAILURE();
  } catch (const vx::py::ValueError& e) {
    try {
      std::rethrow_if_nested(e);
    } catch (const DSLParseError& cause) {
      EXPECT_EQ(std::string(cause.what()), "line 1: Unexpected token near: =");
    }
  }
}

TEST(DslExecute, WorksOnACopyAndRelabelsTheRows) {
  // Row labels 10, 20, 30 differ from the default ones, so the checks below can tell whether the
  // result was relabelled.
  const Frame input = frame({{"a", ints({3, 1, 2})}, {"b", texts({"x", "y", "z"})}}).with_index(ints({10, 20, 30}));
  const Frame before = input;
  // A script of comments and blank lines runs no statement, yet its result still gets the default
  // index.
  const Frame out = execute_dsl(input, "# nothing but a comment\n\n");
  EXPECT_TRUE(out.has_default_index());
  EXPECT_EQ(frame_text(out), "a: int64[3, 1, 2] | b: str['x', 'y', 'z']");
  // The sort gives a = 1, 2, 3, so c = 10, 20, 30, and the filter leaves the rows with 20 and 30.
  // Each statement works on the result of the one before, and the rows of `b` move along: 'z',
  // then 'x'.
  const Frame sorted = execute_dsl(input, "sort by a\ncolumn c = a * 10\nfilter c > 10");
  EXPECT_TRUE(sorted.has_default_index());
  EXPECT_EQ(frame_text(sorted), "a: int64[2, 3] | b: str['z', 'x'] | c: int64[20, 30]");
  EXPECT_TRUE(input.equals(before));
}

TEST(DslExecute, ColumnStatements) {
  const Frame df = frame({{"Amount", ints({1, 2})}, {"x", ints({5, 6})}});
  // The target name is matched by its exact case: `amount` is added beside `Amount`, and both stay
  // in the frame.
  EXPECT_EQ(run(df, "column amount = Amount * 2"), "Amount: int64[1, 2] | x: int64[5, 6] | amount: int64[2, 4]");
  // A target that exists is replaced where it stands, and the right side still reads the old
  // values: 5, 6 become 6, 7.
  EXPECT_EQ(run(df, "column x = x + 1"), "Amount: int64[1, 2] | x: int64[6, 7]");
  // The bracketed target is stored as net_total, the name under which the next statement finds it.
  // 7 is greater than both 5 and 6, so both flags are True.
  EXPECT_EQ(run(df, "column [Net Total] = 7\ncolumn flag = net_total > x"),
            "Amount: int64[1, 2] | x: int64[5, 6] | net_total: int64[7, 7] | flag: bool[True, True]");
  // A single value is repeated for each row. A null gives an object column, and a list is one cell
  // per row, not spread over the rows.
  EXPECT_EQ(run(df, "column n = null\ncolumn t = 'k'\ncolumn l = [1, 2]"),
            "Amount: int64[1, 2] | x: int64[5, 6] | n: object[None, None] | t: str['k', 'k'] | l: object[[1, 2], "
            "[1, 2]]");
  // Without rows a constant gives an object column, while an expression on an int64 column keeps
  // int64.
  EXPECT_EQ(run(frame({{"a", ints({})}}), "column b = 1\ncolumn c = a + 1"), "a: int64[] | b: object[] | c: int64[]");
}

TEST(DslExecute, Filters) {
  // The four rows pair a zero with an empty text, 2.5 with 'a', missing with missing, and -1 with
  // 'b', so that filtering by either column keeps the same two rows.
  const Frame df = frame({{"v", reals({0, 2.5, nan, -1})}, {"t", texts({"", "a", NA, "b"})}});
  // Zero and missing count as false, and any other number as true, so -1 stays.
  EXPECT_EQ(run(df, "filter v"), "v: float64[2.5, -1.0] | t: str['a', 'b']");
  EXPECT_EQ(run(df, "filter t"), "v: float64[2.5, -1.0] | t: str['a', 'b']");
  // Text equality ignores case: the row with -1 fails the first test but passes the second, since
  // 'b' equals 'B'. The missing row passes neither.
  EXPECT_EQ(run(df, "filter v > 0 or t = 'B'"), "v: float64[2.5, -1.0] | t: str['a', 'b']");
  EXPECT_EQ(run(df, "filter true"), "v: float64[0.0, 2.5, nan, -1.0] | t: str['', 'a', None, 'b']");
  EXPECT_EQ(run(df, "filter false"), "v: float64[] | t: str[]");
  // A condition that is a single value decides for the whole frame, and null counts as false. The
  // columns keep their types even with no rows left.
  EXPECT_EQ(run(df, "filter null"), "v: float64[] | t: str[]");
  EXPECT_EQ(run(df, "filter v is null"), "v: float64[nan] | t: str[None]");
}

TEST(DslExecute, SortsAreStableWithMissingLast) {
  // `id` numbers the rows in their first order, so each result below reads as a permutation of the
  // input.
  const Frame df = frame({{"k", reals({2, nan, 1, 2, 1})}, {"id", ints({1, 2, 3, 4, 5})}, {"t", texts({"b", "B", "a", "A", NA})}});
  // The two rows with k = 2 keep their order, 1 before 4, and so do 3 and 5 with k = 1. Row 2 has
  // no key and comes last in descending order as well.
  EXPECT_EQ(run(df, "sort by k desc\nkeep id"), "id: int64[1, 4, 3, 5, 2]");
  EXPECT_EQ(run(df, "sort by k\nkeep id"), "id: int64[3, 5, 1, 4, 2]");
  // A constant key makes all rows equal, so a stable sort must leave them as they were. The 1 is a
  // value here, not a column position.
  EXPECT_EQ(run(df, "sort by 1\nkeep id"), "id: int64[1, 2, 3, 4, 5]");
  // The second key decides within equal first keys, with its own direction: for k = 1 row 5 comes
  // before 3, for k = 2 row 4 before 1.
  EXPECT_EQ(run(df, "sort by k, id desc\nkeep id"), "id: int64[5, 3, 4, 1, 2]");
  // Unlike equality in filters, sorting tells upper from lower case: 'A', 'B', 'a', 'b', then the
  // missing text.
  EXPECT_EQ(run(df, "sort by t\nkeep id"), "id: int64[4, 2, 3, 1, 5]");
  // Negating k puts the rows with 2 first. Within them 'b' comes before 'A' in descending order,
  // and row 5 follows row 3 because its text is missing.
  EXPECT_EQ(run(df, "sort by -k, t desc\nkeep id"), "id: int64[1, 4, 3, 5, 2]");
  // The temporaries share the frame's names: a column of that name is lost.
  EXPECT_EQ(run(frame({{"__sort_0__", ints({2, 1})}, {"a", ints({1, 2})}}), "sort by a desc"), "a: int64[2, 1]");
  // Values that have no order between them stop the sort with an error; there is no fallback to
  // comparing their texts.
  EXPECT_EQ(run(frame({{"m", objects({Json(1), Json("a")})}}), "sort by m"),
            "error: DSL runtime error: '<' not supported between instances of 'str' and 'int'");
}

TEST(DslExecute, DropAndKeepResolveNames) {
  const Frame df = frame({{"b", ints({1})}, {"c", ints({2})}, {"a", ints({3})}, {"order_date", ints({4})}, {"region", ints({5})}});
  // The columns come out in the order of the list, not in that of the frame.
  EXPECT_EQ(run(df, "keep a, b"), "a: int64[3] | b: int64[1]");
  // A name is found regardless of case, but the result carries the frame's own spelling. A name
  // given twice gives the column twice.
  EXPECT_EQ(run(df, "keep Region, a, a"), "region: int64[5] | a: int64[3] | a: int64[3]");
  // Two words without brackets still find order_date.
  EXPECT_EQ(run(df, "drop order date, c"), "b: int64[1] | a: int64[3] | region: int64[5]");
  // One unknown name fails the whole statement, although `a` exists. The message quotes the name
  // as the script wrote it.
  EXPECT_EQ(run(df, "drop a, nosuch"), "error: DSL runtime error: Unknown column: nosuch");
  EXPECT_EQ(run(df, "keep a, [No Such]"), "error: DSL runtime error: Unknown column: No Such");
  // The drop removes both columns named `a`, which leaves a frame without columns, printed as an
  // empty text.
  EXPECT_EQ(run(df, "keep a, a\ndrop a"), "");
  // The row count survives the loss of all columns: the constant still gets one cell for the one
  // row.
  EXPECT_EQ(run(df, "drop b, c, a, order_date, region\ncolumn z = 1"), "z: int64[1]");
}

TEST(DslGroupBy, GroupsInFirstAppearanceWithMissingKeysAsAGroup) {
  // By key the amounts are B: 3 and 5, missing: 3 and 1, A: one missing value. Group A shows what
  // each metric gives when it has rows but no values.
  const Frame df = frame({{"k", texts({"B", NA, "A", "B", NA})},
                          {"amount", reals({3, 3, nan, 5, 1})},
                          {"q", ints({1, 2, 3, 4, 5})}});
  // count gives 1 for group A although its amount is missing, because it counts rows. Its sum is
  // 0.0 and its distinct count 0, while avg, min and max have nothing to give and stay nan. sum(1)
  // adds the constant once per row and so equals the row count. Metric functions are found in any
  // case, as MAX shows.
  EXPECT_EQ(run(df, "group by k:\n  metric n = count(amount)\n  metric rows = count()\n  metric s = sum(amount)\n"
                    "  metric ones = sum(1)\n  metric a = avg(amount)\n  metric lo = min(amount)\n"
                    "  metric hi = MAX(amount)\n  metric u = count_distinct(amount)"),
            "k: str['B', None, 'A'] | n: int64[2, 2, 1] | rows: int64[2, 2, 1] | s: float64[8.0, 4.0, 0.0] | "
            "ones: int64[2, 2, 1] | a: float64[4.0, 2.0, nan] | lo: float64[3.0, 1.0, nan] | "
            "hi: float64[5.0, 3.0, nan] | u: int64[2, 2, 0]");
  // The values 3, 3 and 5 hold two distinct ones; the missing value is not counted as a third.
  EXPECT_EQ(run(frame({{"g", ints({1, 1, 1, 1})}, {"v", reals({3, 3, nan, 5})}}), "group by g:\n  metric u = count_distinct(v)"),
            "g: int64[1] | u: int64[2]");
  // count looks at no argument, however many and whatever they name.
  EXPECT_EQ(run(df, "group by k:\n  metric n = count(nosuch, 1 / 0)"), "k: str['B', None, 'A'] | n: int64[2, 2, 1]");
  // Missing numbers fall into one group although nan is not equal to itself: rows 2 and 4 give the
  // sum 6.
  EXPECT_EQ(run(frame({{"k", reals({1.5, nan, 1.5, nan, 2.5})}, {"v", ints({1, 2, 3, 4, 5})}}),
                "group by k:\n  metric s = sum(v)"),
            "k: float64[1.5, nan, 2.5] | s: int64[4, 6, 5]");
  // The groups follow their first appearance, not the calendar: 2030 stays before 1990, and NaT
  // between them collects 2 + 4.
  EXPECT_EQ(run(frame({{"d", times({"2030-01-01", "", "1990-01-01", ""})}, {"v", ints({1, 2, 3, 4})}}),
                "group by d:\n  metric s = sum(v)"),
            "d: datetime[2030-01-01, NaT, 1990-01-01] | s: int64[1, 6, 3]");
  // Two keys; a missing key value is a value like any other.
  EXPECT_EQ(run(df, "group by k, q > 2:\n  metric n = count()"),
            "k: str['B', None, 'A', 'B', None] | group_2: bool[False, False, True, True, True] | "
            "n: int64[1, 1, 1, 1, 1]");
}

TEST(DslGroupBy, LabelsAndMetricNames) {
  const Frame df = frame({{"Order Date", times({"2024-01-05", "2024-02-01"})},
                          {"city", texts({"Ankara", "İzmir"})},
                          {"region", texts({"İç", "Ege"})},
                          {"x", ints({1, 2})}});
  // A key that is a plain column is labelled with its normalised name, so [Order Date] becomes
  // order_date.
  EXPECT_EQ(run(df, "group by [Order Date]:\n  metric n = count()"),
            "order_date: datetime[2024-01-05, 2024-02-01] | n: int64[1, 1]");
  // A function key is labelled with the function and its arguments. The literal '-' has no name
  // and becomes arg_2 after its place in the call. The CASE key has no name at all and becomes
  // group_3 after its place in the key list.
  EXPECT_EQ(run(df, "group by year([Order Date]), concat(city, '-', region), case when x > 1 then 1 else 0 end:\n"
                    "  metric [Total Sales] = Sum(x)"),
            "year_order_date: int64[2024, 2024] | concat_city_arg_2_region: str['Ankara-İç', 'İzmir-Ege'] | "
            "group_3: int64[0, 1] | total_sales: int64[1, 2]");
  // A window key takes the function's name alone, and `1 + x` falls back to group_2, again counted
  // by its place among the keys.
  EXPECT_EQ(run(df, "group by row_number() over (order by x), 1 + x:\n  metric n = count()"),
            "row_number: int64[1, 2] | group_2: int64[2, 3] | n: int64[1, 1]");
  // Same names: the later metric replaces the earlier one in its place; keys stay apart.
  EXPECT_EQ(run(df, "group by city:\n  metric Total = sum(x)\n  metric n = count()\n  metric total = max(x)"),
            "city: str['Ankara', 'İzmir'] | total: int64[1, 2] | n: int64[1, 1]");
  // [City] finds the same column as `city`, and a metric of that name is added as a third column:
  // replacing by name applies among metrics, not to keys.
  EXPECT_EQ(run(df, "group by city, [City]:\n  metric city = count()"),
            "city: str['Ankara', 'İzmir'] | city: str['Ankara', 'İzmir'] | city: int64[1, 1]");
}

TEST(DslGroupBy, MetricErrorsAndEmptyFrames) {
  const Frame df = frame({{"g", ints({1, 2})}, {"x", ints({3, 4})}});
  // The aggregate has to be the whole metric expression. Arithmetic around it belongs in a later
  // column statement.
  EXPECT_EQ(run(df, "group by g:\n  metric m = sum(x) * 2"),
            "error: DSL runtime error: Metric expression must be an aggregate function");
  EXPECT_EQ(run(df, "group by g:\n  metric m = x"), "error: DSL runtime error: Metric expression must be an aggregate function");
  // With a window attached, even sum is no longer accepted as an aggregate.
  EXPECT_EQ(run(df, "group by g:\n  metric m = sum(x) over (order by x)"),
            "error: DSL runtime error: Metric expression must be an aggregate function");
  // A call of a function that is no aggregate gets its own message, different from the one for
  // expressions that are no call.
  EXPECT_EQ(run(df, "group by g:\n  metric m = median(x)"),
            "error: DSL runtime error: Metric requires aggregate function: median");
  // The message repeats the function name in the script's spelling, SUM here and avg in the next
  // check.
  EXPECT_EQ(run(df, "group by g:\n  metric m = SUM(x, g)"), "error: DSL runtime error: SUM requires 1 argument");
  EXPECT_EQ(run(df, "group by g:\n  metric m = avg()"), "error: DSL runtime error: avg requires 1 argument");
  EXPECT_EQ(run(df, "group by nosuch:\n  metric m = count()"), "error: DSL runtime error: Unknown column: nosuch");
  // Without rows there are no groups, but each column keeps the type it would have with rows.
  EXPECT_EQ(run(frame({{"g", ints({})}, {"x", reals({})}}), "group by g:\n  metric s = sum(x)\n  metric n = count()"),
            "g: int64[] | s: float64[] | n: int64[]");
  // Averages of general values that are numbers, with and without rows; sums that are numbers.
  const Frame mixed = frame({{"g", ints({1, 1, 2, 3, 3})},
                             {"o", objects({Json(1.5), Json(2), Json(nullptr), Json(true), Json(false)})},
                             {"r", reals({inf, inf, 1, -inf, inf})}});
  // Group 1 averages 1.5 and 2 to 1.75 and sums them to 3.5. Group 2 holds only a null: nan and
  // 0.0. In group 3 true and false count as 1 and 0, so the average is 0.5 and the sum 1. For `r`,
  // two infinities add up to inf, while -inf and inf together give nan.
  EXPECT_EQ(run(mixed, "group by g:\n  metric a = avg(o)\n  metric s = sum(o)\n  metric t = sum(r)\n  metric m = avg(r)"),
            "g: int64[1, 2, 3] | a: float64[1.75, nan, 0.5] | s: object[3.5, 0.0, 1] | t: float64[inf, 1.0, nan] | "
            "m: float64[inf, 1.0, nan]");
  // With no rows to show that the values are numbers, the average of an object column stays object
  // instead of float64.
  EXPECT_EQ(run(frame({{"g", ints({})}, {"o", objects({})}}), "group by g:\n  metric a = avg(o)"),
            "g: int64[] | a: object[]");
  // The statement's temporaries are columns of the grouping source for later expressions.
  EXPECT_EQ(run(df, "group by g * 10:\n  metric m = max(__group_key_0__)\n  metric t = sum(__metric_max_3__)"),
            "group_1: int64[10, 20] | m: int64[10, 20] | t: int64[10, 20]");
  // Statements go on with the grouped frame.
  EXPECT_EQ(run(df, "group by g:\n  metric s = sum(x)\nsort by s desc\ncolumn r = row_number() over (order by s)"),
            "g: int64[2, 1] | s: int64[4, 3] | r: int64[2, 1]");
}

// A whole number's text form never depends on the other rows of its column: an extreme of
// general values keeps the number a row gave (beside another group's decimal too), nullif and
// coalesce keep whole numbers beside the missing values they leave; a group without values sums
// to 0.0 where the values hold decimals, to 0 where they hold whole numbers only.
TEST(DslGroupBy, AWholeNumbersTextNeverDependsOnOtherRows) {
  // Group `a` has two rows of which only the first has `b` set; group `b` has one row without it.
  // So a CASE on `b` mixes whole numbers from `g` with decimals from `f`.
  const Frame df = frame({{"t", texts({"a", "a", "b"})}, {"b", flags({1, 0, 0})},
                          {"g", ints({3, 1, 2})}, {"f", reals({9, 9, 0})},
                          {"o", objects({Json(9.0), Json(nullptr), Json(nullptr)})}});
  // For `lo` the rows give 3, 9.0 and 0.0, since the condition 2 counts as true. The minimum of
  // group `a` is the whole number 3 and must print as '3' beside the 0.0 of group `b`. For `hi`
  // both winners are decimals, so the column is float64. Group `b` has no values for `s` and `w`:
  // it gets 0.0 because `o` holds the decimal 9.0, and 0 because `g` holds whole numbers.
  EXPECT_EQ(run(df, "group by t:\n  metric lo = min(case when b then g when 2 then f end)\n"
                    "  metric hi = max(case when b then g else f end)\n"
                    "  metric s = sum(o)\n  metric w = sum(case when b then g end)\n"
                    "column lo_text = to_text(lo)\ncolumn s_text = concat(s, '|', w)"),
            "t: str['a', 'b'] | lo: object[3, 0.0] | hi: float64[9.0, 0.0] | s: object[9.0, 0.0] | w: object[3, 0] | "
            "lo_text: str['3', '0.0'] | s_text: str['9.0|3', '0.0|0']");
  // Truth values shifted past the edge: a missing value there, no decimal.
  EXPECT_EQ(run(frame({{"k", ints({1, 2})}, {"b", flags({1, 0})}}), "group by k:\n  metric s = sum(lead(b) over (order by k))"),
            "k: int64[1, 2] | s: object[0, 0]");
  // Each nullif empties one cell, and the remaining texts must still read '1' and '2', not '1.0'
  // and '2.0'.
  EXPECT_EQ(run(df, "column n = to_text(nullif(g, 3))\ncolumn c = to_text(coalesce(nullif(g, 1)))\nkeep n, c"),
            "n: str[None, '1', '2'] | c: str['3', None, '2']");
}

}  // namespace
}  // namespace vx::transform::testing
