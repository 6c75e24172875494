// The script parser: lines, comments, indentation, statement dispatch, the statement
// parsers, expressions over several lines, line-numbered errors, and whole scripts.
#include "data/transform/dsl_parser.h"

#include "data/transform/dsl_expr_parser.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace vx::transform {
namespace {

// Exactly one side is filled: a parsed script leaves `error` empty, a rejected one leaves
// `program` empty. A script without statements leaves both empty, so `error` tells success from
// failure.
struct Outcome {
  std::string program;  // statements joined by " ; "
  std::string error;
  bool incomplete;
};

// Turns the exception into a value so tables can compare both results alike. Only DSLParseError is
// caught; another exception type escapes and fails the calling test.
Outcome parse(const std::string& text) {
  try {
    const Program p = parse_program(text);
    std::string out;
    // The separator goes in front of each statement but the first, so two statements A and B give
    // "A ; B". The parentheses round the conditional keep it apart from the concatenation.
    for (const Statement& s : p.statements) out += (out.empty() ? "" : " ; ") + debug_text(s);
    return {out, "", false};
  } catch (const DSLParseError& e) {
    return {"", e.what(), e.incomplete};
  }
}

// One table row. The two-argument form expects success and needs a non-empty `program`, with "-"
// for a script that yields no statements. An empty `program` selects the error comparison in
// run().
struct Case {
  std::string script;
  std::string program;  // expected statements ("-" for none); empty when an error is expected
  std::string error;
  bool incomplete = false;
  Case(std::string s, std::string p) : script(std::move(s)), program(std::move(p)) {}
  Case(std::string s, std::string p, std::string e, bool inc = false)
      : script(std::move(s)), program(std::move(p)), error(std::move(e)), incomplete(inc) {}
};

// Uses EXPECT rather than ASSERT so one bad row doesn't hide the rest, and prints the script
// because the rows share this code and its line numbers.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Outcome o = parse(c.script);
    // A row with both `program` and `error` empty would accept any script that parses, since only
    // the empty error is compared. That is why "nothing parsed" has its own marker.
    if (c.program.empty()) {
      EXPECT_EQ(o.error, c.error) << "«" << c.script << "» gave " << o.program;
      EXPECT_EQ(o.incomplete, c.incomplete) << "«" << c.script << "»";
    } else if (c.program == "-") {
      EXPECT_EQ(o.error, "") << "«" << c.script << "»";
      EXPECT_EQ(o.program, "") << "«" << c.script << "»";
    } else {
      // No separate error check is needed: a failed parse leaves `o.program` empty, which can't
      // equal the non-empty expectation. The error is printed to explain the mismatch.
      EXPECT_EQ(o.program, c.program) << "«" << c.script << "» failed with " << o.error;
    }
  }
}

TEST(DslScriptParser, LinesCommentsAndIndentation) {
  // Keywords ignore case, yet their inner spacing is strict: `sort  by` with two spaces and
  // `column` followed by a tab are unknown statements. Extra spaces after a complete keyword are
  // accepted. A `#` inside quotes stays part of the string.
  run({
      {"", "-"},
      {"\n\n   \n# only a comment\n  # another\n", "-"},
      {"\n# note\ncolumn x", "", "Invalid column statement on line 3"},
      {"column a = 1\r\ncolumn b = 2\rcolumn c = 3\fcolumn d = 4\vcolumn = 5", "",
       "Invalid column statement on line 5"},
      {"column a = 1\x1c\x1d\u0085\u2028\u2029column = 5", "", "Invalid column statement on line 6"},
      {"column a = 1\n", "ColumnStmt('a', 1)"},
      {" column x = 1", "", "Unexpected indentation on line 1"},
      {"\tcolumn x = 1", "ColumnStmt('x', 1)"},
      {"  \tcolumn x = 1", "", "Unexpected indentation on line 1"},
      {"column x = 1   # trailing comment", "ColumnStmt('x', 1)"},
      {"column x = '#not a comment' # but this is", "ColumnStmt('x', '#not a comment')"},
      {"SORT BY amount desc", "SortStmt([SortItem(amount, False)])"},
      {"Group By region:\n    Metric n = count()", "GroupStmt([region], [MetricStmt('n', FuncCall('count', []))])"},
      {"column  x = 1", "ColumnStmt('x', 1)"},
      {"sort  by x", "", "Unknown statement on line 1: sort  by x"},
      {"column\tx = 1", "", "Unknown statement on line 1: column\tx = 1"},
      {"drop", "", "Unknown statement on line 1: drop"},
      {"select a", "", "Unknown statement on line 1: select a"},
      {"fİlter a", "", "Unknown statement on line 1: fİlter a"},
      {"group by region", "", "Unknown statement on line 1: group by region"},
      {"group by:\n  metric n = count()", "", "Unknown statement on line 1: group by:"},
      {"group by region: # totals\n  metric n = count()",
       "GroupStmt([region], [MetricStmt('n', FuncCall('count', []))])"},
      {"metric total = sum(amount)", "", "metric can only be used inside group by (line 1)"},
      {"column a = 1\n\n  metric total = sum(amount)", "", "Unexpected indentation on line 3"},
      // The Kelvin sign lower-cases to k, so it spells keep.
      {"\u212Aeep a", "KeepStmt(['a'])"},
  });
}

// Another line is joined only when the expression so far ended as incomplete. `f(a` qualifies, but
// `a +` or `f(a,` stops where an operand must begin and fails at once with "Unexpected token near:
// None". A line after a complete expression is a statement of its own, so its indentation is
// judged as such.
TEST(DslScriptParser, ContinuationLines) {
  // Joined lines are trimmed and linked by a newline, hence 'ab\ncd' from a string broken across
  // two padded lines. Inside a group block the continuation must not be indented less than the
  // metric: with the metric at 4 spaces, a `)` at 4 is joined, while one at 2 is outside the block
  // and leaves the expression unfinished.
  run({
      {"column c = case when x > 1 then 1\n  else 0 end", "ColumnStmt('c', CaseExpr([CaseWhen(BinaryOp(x, '>', 1), 1)], 0))"},
      {"column c = case when x > 1 then 1\nelse 0 end", "ColumnStmt('c', CaseExpr([CaseWhen(BinaryOp(x, '>', 1), 1)], 0))"},
      {"column x = a +\n  b", "", "line 1: Unexpected token near: None"},
      {"column x = a + b\n    + c", "", "Unexpected indentation on line 2"},
      {"column x = f(a", "", "line 1: Unexpected end of expression"},
      {"column x = f(a\n\n# c\n  , b)", "ColumnStmt('x', FuncCall('f', [a, b]))"},
      // After a comma an operand must begin: the end there is no incomplete expression.
      {"column x = f(a,\n  b)", "", "line 1: Unexpected token near: None"},
      {"column x = 'ab   \n   cd'", "ColumnStmt('x', 'ab\\ncd')"},
      {"column x = [Net\n Sales]", "ColumnStmt('x', [Net\nSales])"},
      {"filter a in [1,\n  2] and\n  b", "", "line 1: Unexpected token near: None"},
      {"filter f(a\n , b) and g(c\n )", "FilterStmt(BinaryOp(FuncCall('f', [a, b]), 'and', FuncCall('g', [c])))"},
      // A line that follows an incomplete expression is joined whatever it holds.
      {"column x = f(a\ncolumn y = 2\n)", "", "line 1: Expected ), got 'column'"},
      {"group by g:\n    metric m = sum(\n  x)", "", "line 2: Unexpected token near: None"},
      {"group by g:\n    metric m = sum(x\n  )", "", "line 2: Unexpected end of expression"},
      {"group by g:\n    metric m = sum(x\n    )", "GroupStmt([g], [MetricStmt('m', FuncCall('sum', [x]))])"},
      {"group by g:\n    metric m = sum(x\n        )\n    metric n = count()",
       "GroupStmt([g], [MetricStmt('m', FuncCall('sum', [x])), MetricStmt('n', FuncCall('count', []))])"},
      {"column a = 1\ncolumn b = (2\n  + 3)\ncolumn c = 4",
       "ColumnStmt('a', 1) ; ColumnStmt('b', BinaryOp(2, '+', 3)) ; ColumnStmt('c', 4)"},
      // Sort and group keys are read from their own line only.
      {"sort by f(a\n  )", "", "Unexpected end of expression", true},
      {"group by f(a\n  ):\n  metric n = count()", "", "Unknown statement on line 1: group by f(a"},
  });
}

// The numbered error wraps the original one. The outer error carries the line and a cleared
// `incomplete` flag, while the nested cause keeps the plain message and the set flag.
TEST(DslScriptParser, LineNumberedErrorsKeepTheCause) {
  try {
    parse_program("\n\ncolumn x = f(a");
    // Reached only if nothing was thrown; without it a parser that accepted the script would pass
    // this test.
    ADD_FAILURE();
  } catch (const DSLParseError& e) {
    EXPECT_EQ(std::string(e.what()), "line 3: Unexpected end of expression");
    EXPECT_FALSE(e.incomplete);
    try {
      // Does nothing when no exception is nested, so control then falls to the failure below
      // instead of skipping the checks on the cause.
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no cause";
    } catch (const DSLParseError& cause) {
      EXPECT_EQ(std::string(cause.what()), "Unexpected end of expression");
      EXPECT_TRUE(cause.incomplete);
    }
  }
  // Sort key errors pass unchanged, flag included.
  try {
    parse_program("sort by f(a");
    ADD_FAILURE();
  } catch (const DSLParseError& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected end of expression");
    EXPECT_TRUE(e.incomplete);
  }
}

// The split between target and expression ignores brackets: `[a = 1] = 2` breaks at the first
// equals sign, leaving `1] = 2` to fail on the bracket. Spacing matters too: `column = 5` is an
// invalid statement, but a second space before the sign is read as a blank target. The target is
// checked before the expression, so `[] = (` reports the empty target and not the open
// parenthesis.
TEST(DslStatementParsers, Table) {
  run({
      {"COLUMN Total=1", "ColumnStmt('Total', 1)"},
      {"column [Net Sales] = a", "ColumnStmt('Net Sales', a)"},
      {"column [ Net Sales ] = a", "ColumnStmt('Net Sales', a)"},
      {"column [[a]] = 1", "ColumnStmt('[a]', 1)"},
      {"column [Ürün Adı] = [Birim Fiyat] * adet", "ColumnStmt('Ürün Adı', BinaryOp([Birim Fiyat], '*', adet))"},
      {"column [] = 1", "", "Statement target cannot be empty"},
      {"column  = 5", "", "Statement target cannot be empty"},
      {"column = 5", "", "Invalid column statement on line 1"},
      {"column x", "", "Invalid column statement on line 1"},
      {"column x =", "", "Invalid column statement on line 1"},
      {"column a = b = c", "ColumnStmt('a', BinaryOp(b, '=', c))"},
      {"column a == 1", "", "line 1: Unexpected token near: ="},
      {"column a ==1", "", "line 1: Unexpected token near: ="},
      {"column  == 1", "ColumnStmt('=', 1)"},
      {"column [a = 1] = 2", "", "line 1: Unexpected character: ]"},
      {"column [] = (", "", "Statement target cannot be empty"},
      {"column x\u00a0=\u3000y", "ColumnStmt('x', y)"},
      {"metric n = 1", "", "metric can only be used inside group by (line 1)"},
      {"group by g:\n  metric = 5", "", "Invalid metric statement on line 2"},
      {"group by g:\n  metric [] = count()", "", "Statement target cannot be empty"},
      {"group by g:\n  metric [Total Sales] = sum(x) * 2",
       "GroupStmt([g], [MetricStmt('Total Sales', BinaryOp(FuncCall('sum', [x]), '*', 2))])"},
      {"filter   amount > 100", "FilterStmt(BinaryOp(amount, '>', 100))"},
      {"FILTER \u00a0x", "FilterStmt(x)"},
      {"FILTER\u00a0x", "", "Unknown statement on line 1: FILTER\u00a0x"},
      {"filter x = ", "", "line 1: Unexpected token near: None"},
      {"SORT BY a DESC, b", "SortStmt([SortItem(a, False), SortItem(b, True)])"},
      {"sort by a\n  b", "", "Unexpected indentation on line 2"},
      {"sort by ", "", "Unknown statement on line 1: sort by"},
      {"sort by a b", "", "Unexpected token near: b"},
      {"drop a, , b,", "DropStmt(['a', 'b'])"},
      {"drop a, a", "DropStmt(['a', 'a'])"},
      {"drop ,", "", "Expected at least one column"},
      {"drop a, []", "", "Statement target cannot be empty"},
      {"keep [Net Sales], region", "KeepStmt(['Net Sales', 'region'])"},
      {"keep [a, b]", "KeepStmt(['[a', 'b]'])"},
      {"keep a\n  b", "", "Unexpected indentation on line 2"},
      {"group by region:\n    metric total = sum(amount)",
       "GroupStmt([region], [MetricStmt('total', FuncCall('sum', [amount]))])"},
      {"group by region :\n    metric total = sum(amount)",
       "GroupStmt([region], [MetricStmt('total', FuncCall('sum', [amount]))])"},
      {"group by region, year(d):\n  metric n = count()\n  metric s = sum(x)\ncolumn z = 1",
       "GroupStmt([region, FuncCall('year', [d])], [MetricStmt('n', FuncCall('count', [])), MetricStmt('s', "
       "FuncCall('sum', [x]))]) ; ColumnStmt('z', 1)"},
      {"group by :\n  metric n = count()", "", "Unexpected token near: None"},
      {"group by region:", "", "group by requires at least one metric block (line 1)"},
      {"group by region:\nmetric n = count()", "", "group by requires at least one metric block (line 1)"},
      {"group by a b:", "", "Unexpected token near: b"},
      {"column a = 1\ngroup by region:\n  filter x > 1", "",
       "group by block must contain only metric statements (line 2)"},
      {"group by region:\n  metric n = count()\n  column c = 1", "",
       "group by block must contain only metric statements (line 1)"},
      {"group by region:\n  filter x >", "", "line 2: Unexpected token near: None"},
      {"group by a:\n  group by b:\n    metric n = count()", "",
       "group by block must contain only metric statements (line 1)"},
      {"group by a:\n  group by b:\n    filter x", "", "group by block must contain only metric statements (line 2)"},
      {"group by g:\n    metric n = count()\n  metric m = count()", "", "Unexpected indentation on line 3"},
  });
}

TEST(DslScriptParser, NestingBeyondTheLimitNamesItsLine) {
  // Nests a literal in n pairs, so parens(2) is `((1))`. Exactly kMaxNesting pairs must parse and
  // one more must fail.
  const auto parens = [](int n) { return std::string(static_cast<std::size_t>(n), '(') + "1" + std::string(static_cast<std::size_t>(n), ')'); };
  EXPECT_EQ(parse("column x = " + parens(kMaxNesting)).error, "");
  EXPECT_EQ(parse("\ncolumn x = " + parens(kMaxNesting + 1)).error, "line 2: Nesting too deep");
  // A depth far past the limit must end in the same ordinary error as one level too many.
  EXPECT_EQ(parse("filter " + parens(100000)).error, "line 1: Nesting too deep");
  // Keys of sort and group statements pass their errors unchanged, this one included.
  EXPECT_EQ(parse("sort by " + parens(kMaxNesting + 1)).error, "Nesting too deep");

  // Group blocks nested in group blocks: each level one deeper.
  const auto groups = [](int n) {
    std::string s;
    // Header i gets i leading spaces and stands on line i + 1, so each one opens a block inside
    // the one before. The metric comes last with n spaces, in the innermost block.
    for (int i = 0; i < n; ++i) s += std::string(static_cast<std::size_t>(i), ' ') + "group by g:\n";
    return s + std::string(static_cast<std::size_t>(n), ' ') + "metric n = count()\n";
  };
  EXPECT_EQ(parse(groups(kMaxNesting)).error, "group by block must contain only metric statements (line 199)");
  EXPECT_EQ(parse(groups(kMaxNesting + 1)).error, "line 201: Nesting too deep");
  // Same line as for one level too many: parsing stops at the first header past the limit, however
  // many follow.
  EXPECT_EQ(parse(groups(3000)).error, "line 201: Nesting too deep");
}

TEST(DslScriptParser, NoLimitOnLengthOrLines) {
  std::string script;
  for (int i = 0; i < 20000; ++i) script += "column c" + std::to_string(i) + " = a + " + std::to_string(i) + "\n";
  // Calls parse_program directly, so an exception fails the test, and the count shows that no
  // statement was lost or merged.
  EXPECT_EQ(parse_program(script).statements.size(), 20000u);
  // Continuation over many lines re-parses the growing text; it still completes.
  std::string long_call = "column x = f(a";
  for (int i = 0; i < 300; ++i) long_call += "\n  , a";
  EXPECT_EQ(parse(long_call + "\n  )").error, "");
}

// Every statement kind, a CASE over three lines, windows and bracketed Turkish names.
TEST(DslScriptParser, WholeScriptGivesItsTree) {
  const std::string script = R"(# Satış hazırlığı
column [Net Tutar] = [Birim Fiyat] * adet - coalesce([İndirim], 0)
column segment = case when [Net Tutar] >= 1000 then 'büyük'
    when [Net Tutar] >= 100 then 'orta'
    else 'küçük' end
column sıra = row_number() over (partition by [Bölge] order by [Net Tutar] desc)
column kümülatif = sum([Net Tutar]) over (order by tarih rows between 2 preceding and current row)

filter [Net Tutar] > 0 and müşteri is not null   # boş müşteri yok
filter not ([Bölge] in ['Ege', "Marmara"])
sort by [Bölge], [Net Tutar] desc
drop adet, [Birim Fiyat]
keep [Bölge], segment, [Net Tutar], sıra
group by [Bölge], segment:
    metric [Toplam Tutar] = sum([Net Tutar])
    metric adet = count()
    metric ortalama = avg(coalesce([Net Tutar]
        , 0))
)";
  // Names of any script read bare inside an expression too, as they do in brackets.
  EXPECT_EQ(parse(script).error, "");
  std::string bracketed = script;
  // Replaces only the first occurrence, the operand in the filter; the second is in that line's
  // trailing comment. The length comes from size() because it counts bytes, and the Turkish
  // letters take more than one.
  bracketed.replace(bracketed.find("müşteri"), std::string("müşteri").size(), "[müşteri]");
  const Program program = parse_program(script);
  EXPECT_EQ(program, parse_program(bracketed));
  // Must be an ASSERT: the loop below indexes `expected` by statement position, and later checks
  // read statements 6 and 7.
  ASSERT_EQ(program.statements.size(), 10u);
  // Adjacent literals without a comma form one entry, so a comma lost between two entries would
  // merge them and shift all that follow.
  const std::string expected[] = {
      "ColumnStmt('Net Tutar', BinaryOp(BinaryOp([Birim Fiyat], '*', adet), '-', FuncCall('coalesce', [[İndirim], "
      "0])))",
      "ColumnStmt('segment', CaseExpr([CaseWhen(BinaryOp([Net Tutar], '>=', 1000), 'büyük'), "
      "CaseWhen(BinaryOp([Net Tutar], '>=', 100), 'orta')], 'küçük'))",
      "ColumnStmt('sıra', WindowExpr(FuncCall('row_number', []), WindowSpec([[Bölge]], [SortItem([Net Tutar], "
      "False)], None, None)))",
      "ColumnStmt('kümülatif', WindowExpr(FuncCall('sum', [[Net Tutar]]), WindowSpec([], [SortItem(tarih, True)], "
      "FrameBound('preceding', 2), FrameBound('current_row', None))))",
      "FilterStmt(BinaryOp(BinaryOp([Net Tutar], '>', 0), 'and', IsNullOp([müşteri], True)))",
      "FilterStmt(UnaryOp('not', InOp([Bölge], ['Ege', 'Marmara'], False)))",
      "SortStmt([SortItem([Bölge], True), SortItem([Net Tutar], False)])",
      "DropStmt(['adet', 'Birim Fiyat'])",
      "KeepStmt(['Bölge', 'segment', 'Net Tutar', 'sıra'])",
      "GroupStmt([[Bölge], segment], [MetricStmt('Toplam Tutar', FuncCall('sum', [[Net Tutar]])), "
      "MetricStmt('adet', FuncCall('count', [])), MetricStmt('ortalama', FuncCall('avg', [FuncCall('coalesce', [[Net Tutar], 0])]))])",
  };
  for (std::size_t i = 0; i < program.statements.size(); ++i)
    EXPECT_EQ(debug_text(program.statements[i]), expected[i]) << "statement " << i;

  // The tree is the same record as one built by hand, and copies compare equal.
  const Program copy = program;
  EXPECT_EQ(copy, program);
  const auto* drop = std::get_if<DropStmt>(&program.statements[7]);
  // get_if gives null when the statement holds another alternative, so the test has to stop before
  // the dereference.
  ASSERT_NE(drop, nullptr);
  // The extra parentheses are needed because the preprocessor would split the macro arguments at
  // the comma inside the braces.
  EXPECT_EQ(*drop, (DropStmt{{"adet", "Birim Fiyat"}}));
  const auto* sort = std::get_if<SortStmt>(&program.statements[6]);
  ASSERT_NE(sort, nullptr);
  // The first key leaves out the direction and so relies on SortItem defaulting to ascending,
  // matching `[Bölge]` without `desc` in the script.
  EXPECT_EQ(*sort, (SortStmt{{SortItem{ColumnRef{"Bölge"}}, SortItem{ColumnRef{"Net Tutar"}, false}}}));
}

TEST(DslScriptParser, PreparedLines) {
  // Five source lines leave three entries that keep their original numbers 1, 4 and 5. Trailing
  // spaces and comments are gone from the text, and the indent is stored apart: 2 for `drop`, 0
  // for the line that starts with a tab.
  const auto lines = ProgramParser::_prepare_lines("column a = 1  \n\n   # c\n  drop x # y\n\tkeep z\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (SourceLine{1, 0, "column a = 1"}));
  EXPECT_EQ(lines[1], (SourceLine{4, 2, "drop x"}));
  EXPECT_EQ(lines[2], (SourceLine{5, 0, "keep z"}));
  ProgramParser parser("column a = 1");
  // Parsing must leave the parser reusable; a position kept from the first call would make the
  // second result differ.
  EXPECT_EQ(parser.parse(), parser.parse());
}

TEST(DslStatementHelpers, NamesAndLists) {
  // Blanks are trimmed both outside and inside the brackets. An unpaired bracket, as in the next
  // check, stays part of the name.
  EXPECT_EQ(_parse_target_name("  [ Net Sales ]  "), "Net Sales");
  EXPECT_EQ(_parse_target_name("[a"), "[a");
  EXPECT_EQ(_parse_target_name("Ab c"), "Ab c");
  EXPECT_EQ(_parse_column_name_list("[a, b], c"), (std::vector<std::string>{"[a", "b]", "c"}));
  // Brackets holding nothing or only blanks count as empty just like a blank name, so all four
  // inputs must give the same error, without a line number.
  for (const char* bad : {"", " ", "[]", "[ ]"}) {
    try {
      _parse_target_name(bad);
      ADD_FAILURE() << bad;
    } catch (const DSLParseError& e) {
      EXPECT_EQ(std::string(e.what()), "Statement target cannot be empty");
    }
  }
}

}  // namespace
}  // namespace vx::transform
