// The expression parser: precedence, CASE, calls and windows, bracket literals, lists, the
// messages of its errors with their `incomplete` flag, and the nesting limit.
#include "data/transform/dsl_expr_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace vx::transform {
namespace {

// Either the tree (debug_text) or the error; `incomplete` only means something for errors.
struct Outcome {
  std::string tree;
  std::string error;
  bool incomplete = false;
};

// `what` picks the entry point: 0 for one expression, 1 for an expression list, any other value
// for order items. The items of a list are joined by " | ", so one expected text can describe them
// all.
Outcome parse_with(const std::string& text, int what) {
  try {
    // The parser is built inside the try, so an error raised while it takes in the text is
    // recorded like one raised by a parse call.
    ExpressionParser p(text);
    std::string out;
    if (what == 0) return {debug_text(p.parse_full_expr()), "", false};
    if (what == 1) {
      for (const Expr& e : p.parse_expr_list_full()) out += (out.empty() ? "" : " | ") + debug_text(e);
    } else {
      for (const SortItem& s : p.parse_order_items_full()) out += (out.empty() ? "" : " | ") + debug_text(s);
    }
    return {out, "", false};
  } catch (const DSLParseError& e) {
    // Only a DSLParseError becomes an outcome; any other exception leaves the function and fails
    // the test.
    return {"", e.what(), e.incomplete};
  }
}

struct Case {
  std::string text;
  std::string tree;   // expected tree; empty when an error is expected
  std::string error;  // expected message
  bool incomplete;
  // Two texts describe a case that must parse, four values one that must fail. The choice of
  // constructor thus decides which branch of run() checks the case.
  Case(std::string t, std::string tr) : text(std::move(t)), tree(std::move(tr)), incomplete(false) {}
  Case(std::string t, std::string tr, std::string e, bool inc)
      : text(std::move(t)), tree(std::move(tr)), error(std::move(e)), incomplete(inc) {}
};

void run(const std::vector<Case>& cases, int what = 0) {
  for (const Case& c : cases) {
    const Outcome o = parse_with(c.text, what);
    // An empty tree marks an error case, so a result that prints as nothing cannot be expected
    // here.
    if (c.tree.empty()) {
      // If the text parsed after all, the error is empty, and the streamed tree shows what came
      // out instead.
      EXPECT_EQ(o.error, c.error) << "«" << c.text << "» gave " << o.tree;
      EXPECT_EQ(o.incomplete, c.incomplete) << "«" << c.text << "»";
    } else {
      // Only the tree is compared here; an unexpected error leaves it empty and appears in the
      // failure text.
      EXPECT_EQ(o.tree, c.tree) << "«" << c.text << "» failed with " << o.error;
    }
  }
}

TEST(DslExpressionParser, PrecedenceAndOperators) {
  // From loosest to tightest the cases show or, and, not, comparison, plus and minus, then `*`,
  // `/` and `%`, then the unary minus. Operators of one level group to the left: in `a + b * c %
  // d` the product is formed first and then taken by `%`. BETWEEN claims the first `and` for its
  // upper bound, so only the second one in `x between 1 and 10 and y` joins conditions. Where an
  // operand is due, words such as `and`, `order` and `rows` are read as column names.
  run({
      {"a or b and c", "BinaryOp(a, 'or', BinaryOp(b, 'and', c))"},
      {"A Or B AND c", "BinaryOp(A, 'or', BinaryOp(B, 'and', c))"},
      {"a or b or c", "BinaryOp(BinaryOp(a, 'or', b), 'or', c)"},
      {"a - b - c", "BinaryOp(BinaryOp(a, '-', b), '-', c)"},
      {"a / b * c", "BinaryOp(BinaryOp(a, '/', b), '*', c)"},
      {"a + b * c % d", "BinaryOp(a, '+', BinaryOp(BinaryOp(b, '*', c), '%', d))"},
      {"-a * b", "BinaryOp(UnaryOp('-', a), '*', b)"},
      {"2 - -1", "BinaryOp(2, '-', UnaryOp('-', 1))"},
      {"not not a", "UnaryOp('not', UnaryOp('not', a))"},
      {"not a = b", "UnaryOp('not', BinaryOp(a, '=', b))"},
      {"a + 1 >= b * 2 and c != 'x'",
       "BinaryOp(BinaryOp(BinaryOp(a, '+', 1), '>=', BinaryOp(b, '*', 2)), 'and', BinaryOp(c, '!=', 'x'))"},
      {"x between 1 and 10 and y", "BinaryOp(BetweenOp(x, 1, 10), 'and', y)"},
      {"x between a + 1 and b", "BetweenOp(x, BinaryOp(a, '+', 1), b)"},
      {"x not in [1, 2]", "InOp(x, [1, 2], True)"},
      {"x in ['a', 'b']", "InOp(x, ['a', 'b'], False)"},
      {"x IS NOT NULL", "IsNullOp(x, True)"},
      {"x is null", "IsNullOp(x, False)"},
      {"(a = b) = c", "BinaryOp(BinaryOp(a, '=', b), '=', c)"},
      {"TRUE", "True"},
      {"False", "False"},
      {"NULL", "None"},
      {"null", "None"},
      {"1.50", "1.5"},
      {"Sum(x)", "FuncCall('Sum', [x])"},
      {"f()", "FuncCall('f', [])"},
      {"f (a, 'b', 2.5)", "FuncCall('f', [a, 'b', 2.5])"},
      {"1 + case when a then 1 else 0 end", "BinaryOp(1, '+', CaseExpr([CaseWhen(a, 1)], 0))"},
      {"(case when a then 1 else 0 end) + 1", "BinaryOp(CaseExpr([CaseWhen(a, 1)], 0), '+', 1)"},
      {"a and and", "BinaryOp(a, 'and', and)"},
      {"order + rows", "BinaryOp(order, '+', rows)"},
      {"x in [] or y", "BinaryOp(InOp(x, [], False), 'or', y)"},
  });
  // A doubled quote is no escape: the text ends after `it`, and a second text 's' follows where no
  // operand was expected.
  EXPECT_EQ(parse_with("'it''s'", 0).error, "Unexpected token near: s");
}

TEST(DslExpressionParser, ErrorsCarryTheirMessageAndFlag) {
  // The flag is true when the input ends where a certain keyword, a closing sign or an opening one
  // was still needed, as in `x is` or `f(a`. It stays false when the end comes where an operand
  // was due: `a +` reports the token None instead. So the flag alone does not recognise every text
  // that merely stops early. "Expected ..., got" shows the token in quoted form ('b'), while
  // "near:" shows it bare; both print numbers by value, so 1.50 appears as 1.5.
  run({
      {"+1", "", "Unexpected token near: +", false},
      {"x not between 1 and 2", "", "Expected keyword: in", false},
      {"x not", "", "Expected keyword: in", true},
      {"x is 5", "", "Expected keyword: null", false},
      {"x is", "", "Expected keyword: null", true},
      {"x is not", "", "Expected keyword: null", true},
      {"x between 1", "", "Expected keyword: and", true},
      {"x between 1 or 2", "", "Expected keyword: and", false},
      {"x between", "", "Unexpected token near: None", false},
      {"x between 1 and", "", "Unexpected token near: None", false},
      {"x in", "", "Expected list literal", false},
      {"x in (1, 2)", "", "Expected list literal", false},
      {"x in [abc]", "", "Expected list literal", false},
      {"a = b = c", "", "Unexpected token near: =", false},
      {"a == b", "", "Unexpected token near: =", false},
      {"a <> b", "", "Unexpected token near: >", false},
      {"f(1 2)", "", "Expected ), got 2", false},
      {"f(a b)", "", "Expected ), got 'b'", false},
      {"f(a \"it's\")", "", "Expected ), got \"it's\"", false},
      {"f(a 0.00001)", "", "Expected ), got 1e-05", false},
      {"f(a 3.0)", "", "Expected ), got 3.0", false},
      {"f(a 'ş\\\\')", "", "Expected ), got 'ş\\\\'", false},
      {"f(a", "", "Unexpected end of expression", true},
      {"(a", "", "Unexpected end of expression", true},
      {"f(a,", "", "Unexpected token near: None", false},
      {"a +", "", "Unexpected token near: None", false},
      {"f(", "", "Unexpected token near: None", false},
      {"(", "", "Unexpected token near: None", false},
      {"not", "", "Unexpected token near: None", false},
      {"-", "", "Unexpected token near: None", false},
      {"", "", "Unexpected token near: None", false},
      {"x over", "", "Unexpected token near: over", false},
      {"sum(x) over", "", "Unexpected end of expression", true},
      {"a 1.50", "", "Unexpected token near: 1.5", false},
      {"a 10000000000000000.0", "", "Unexpected token near: 1e+16", false},
      {"a 123456789012345678901234567890", "", "Unexpected token near: 123456789012345678901234567890", false},
      {"case when a then 1 else 0 end + 1", "", "Unexpected token near: +", false},
      {"a )", "", "Unexpected token near: )", false},
      {"a, b", "", "Unexpected token near: ,", false},
      {"[a", "", "Unterminated [ ... ] block", true},
      {"'a", "", "Unterminated string literal", true},
  });
  // The text holds a real tab, which debug_text writes as the two characters \t.
  EXPECT_EQ(parse_with("f(a, 'tab\there')", 0).tree, "FuncCall('f', [a, 'tab\\there'])");
}

TEST(DslExpressionParser, CaseExpressions) {
  // A missing ELSE and `else null` give different trees: the first has no second part, the second
  // has None. A CASE that opens an expression ends it, so `+ 1` after its `end` is refused both at
  // the top and inside a THEN. As a right operand, as in `1 + case ...`, it is accepted. The form
  // with a value after CASE is not part of the language and fails for want of a WHEN. That error
  // counts as incomplete only when the input ends right after `case`.
  run({
      {"case when amount > 100 then 'big' else 'small' end",
       "CaseExpr([CaseWhen(BinaryOp(amount, '>', 100), 'big')], 'small')"},
      {"CASE When x THEN 1 END", "CaseExpr([CaseWhen(x, 1)])"},
      {"case when a then 1 else null end", "CaseExpr([CaseWhen(a, 1)], None)"},
      {"case when a = 1 then 'x' when a = 2 then 'y' end",
       "CaseExpr([CaseWhen(BinaryOp(a, '=', 1), 'x'), CaseWhen(BinaryOp(a, '=', 2), 'y')])"},
      {"case when a then case when b then 1 end end", "CaseExpr([CaseWhen(a, CaseExpr([CaseWhen(b, 1)]))])"},
      {"case when a then 1 + case when b then 1 end end",
       "CaseExpr([CaseWhen(a, BinaryOp(1, '+', CaseExpr([CaseWhen(b, 1)])))])"},
      {"case when x > 1 then 1\nelse 0 end", "CaseExpr([CaseWhen(BinaryOp(x, '>', 1), 1)], 0)"},
      {"case end", "", "CASE requires at least one WHEN clause", false},
      {"case status when 'a' then 1 end", "", "CASE requires at least one WHEN clause", false},
      {"case", "", "CASE requires at least one WHEN clause", true},
      {"1 + case", "", "CASE requires at least one WHEN clause", true},
      {"case when a", "", "Expected keyword: then", true},
      {"case when a then 1", "", "Expected keyword: end", true},
      {"case when a then 1 else 2", "", "Expected keyword: end", true},
      {"case when a then", "", "Unexpected token near: None", false},
      {"case when a then 1 else 2 else 3 end", "", "Expected keyword: end", false},
      {"case when a then case when b then 1 end + 1 end", "", "Expected keyword: end", false},
  });
}

TEST(DslExpressionParser, CallsAndWindows) {
  // The parts of a window have a fixed order: partition, order, rows. Putting partition after
  // order therefore ends in "Expected )". A bound takes a whole number from 0 up; 1.5 and -1 are
  // refused. The two bounds are not checked against each other, so a frame from the current row to
  // unbounded preceding still gives a tree. In `partition by order by a` the word `order` is read
  // as the column to partition by, and the error falls on the `by` after it.
  run({
      {"f(a, b)", "FuncCall('f', [a, b])"},
      {"f(a,)", "", "Unexpected token near: )", false},
      {"sum(x) over ()", "WindowExpr(FuncCall('sum', [x]), WindowSpec([], [], None, None))"},
      {"sum(x) over (partition by a, b order by c desc, d rows between 3 preceding and current row)",
       "WindowExpr(FuncCall('sum', [x]), WindowSpec([a, b], [SortItem(c, False), SortItem(d, True)], "
       "FrameBound('preceding', 3), FrameBound('current_row', None)))"},
      {"row_number() OVER (ORDER BY score DESC) + 1",
       "BinaryOp(WindowExpr(FuncCall('row_number', []), WindowSpec([], [SortItem(score, False)], None, None)), "
       "'+', 1)"},
      {"sum(x) over (order by d rows between unbounded preceding and current row)",
       "WindowExpr(FuncCall('sum', [x]), WindowSpec([], [SortItem(d, True)], FrameBound('unbounded_preceding', "
       "None), FrameBound('current_row', None)))"},
      {"sum(x) over (order by d rows between 0 preceding and 0 following)",
       "WindowExpr(FuncCall('sum', [x]), WindowSpec([], [SortItem(d, True)], FrameBound('preceding', 0), "
       "FrameBound('following', 0)))"},
      {"sum(x) over (order by d rows between current row and unbounded preceding)",
       "WindowExpr(FuncCall('sum', [x]), WindowSpec([], [SortItem(d, True)], FrameBound('current_row', None), "
       "FrameBound('unbounded_preceding', None)))"},
      {"lag(x, 1) over (partition by 1 order by 1)",
       "WindowExpr(FuncCall('lag', [x, 1]), WindowSpec([1], [SortItem(1, True)], None, None))"},
      {"sum(x) over (order by d rows 3 preceding)", "", "Expected keyword: between", false},
      {"sum(x) over (order by d rows between unbounded following and current row)", "",
       "Expected keyword: preceding", false},
      {"sum(x) over (order by d rows between 1.5 preceding and current row)", "", "Invalid frame bound", false},
      {"sum(x) over (order by d rows between -1 preceding and current row)", "", "Invalid frame bound", false},
      {"sum(x) over (order by d rows between 2 and current row)", "", "Invalid frame bound", false},
      {"sum(x) over (order by d rows between 2", "", "Invalid frame bound", false},
      {"sum(x) over (order by d rows between", "", "Invalid frame bound", false},
      {"sum(x) over (order by d rows between current", "", "Expected keyword: row", true},
      {"sum(x) over (order by d rows between 1 preceding", "", "Expected keyword: and", true},
      {"sum(x) over (order by d rows", "", "Expected keyword: between", true},
      {"sum(x) over (order", "", "Expected keyword: by", true},
      {"sum(x) over (partition", "", "Expected keyword: by", true},
      {"sum(x) over (order by a partition by b)", "", "Expected ), got 'partition'", false},
      {"sum(x) over (partition by order by a)", "", "Expected ), got 'by'", false},
      {"sum(x) over (partition by a", "", "Unexpected end of expression", true},
      {"sum(x) over (order by a desc", "", "Unexpected end of expression", true},
      {"sum(x) over (order by", "", "Unexpected token near: None", false},
      {"sum(x) over x", "", "Expected (, got 'x'", false},
  });
}

TEST(DslExpressionParser, BracketsAreColumnsOrLists) {
  // A bracket is read as a list if its content parses as one, and otherwise its whole text is a
  // column name: `[1, 2]` is a list, but `[1,]` and `[a b]` are names. A single name such as `[
  // Sales ]` is a column as well, with the outer blanks removed. [2024-01-31] is a list with one
  // subtraction, not a date. `[case]` gives a column called case, which the bare word could not.
  // After `in` the list stands without its ListLiteral wrapper.
  run({
      {"[Order Date]", "[Order Date]"},
      {"[ Sales ]", "Sales"},
      {"[Ürün Adı] * 2", "BinaryOp([Ürün Adı], '*', 2)"},
      {"[7]", "ListLiteral([7])"},
      {"[1.5]", "ListLiteral([1.5])"},
      {"['a', 'b']", "ListLiteral(['a', 'b'])"},
      {"[a, b]", "ListLiteral([a, b])"},
      {"[]", "ListLiteral([])"},
      {"[   ]", "ListLiteral([])"},
      {"[2024-01-31]", "ListLiteral([BinaryOp(BinaryOp(2024, '-', 1), '-', 31)])"},
      {"[-1]", "ListLiteral([UnaryOp('-', 1)])"},
      {"[1.2.3]", "[1.2.3]"},
      {"[It's]", "[It's]"},
      {"[1,]", "[1,]"},
      {"[,]", "[,]"},
      {"[-]", "[-]"},
      {"[a b]", "[a b]"},
      {"['a' 'b']", "['a' 'b']"},
      {"[case]", "case"},
      {"x in [1, 2, 3]", "InOp(x, [1, 2, 3], False)"},
      {"x in [   ]", "InOp(x, [], False)"},
  });
}

TEST(DslExpressionParser, BracketThatIsNoListIsRefusedAfterIn) {
  // The block ends at the first closing bracket, so its content is `[a`. That is no list, and a
  // column name is not accepted after `in`.
  EXPECT_EQ(parse_with("x in [[a]", 0).error, "Expected list literal");
}

TEST(DslExpressionParser, WholeInputLists) {
  // A comma promises another item, so `a,` fails at the end of the input, and an empty text is not
  // an empty list.
  run({{"region, year(d), 'x'", "region | FuncCall('year', [d]) | 'x'"},
       {"a b", "", "Unexpected token near: b", false},
       {"a,", "", "Unexpected token near: None", false},
       {"", "", "Unexpected token near: None", false},
       {"f(a", "", "Unexpected end of expression", true}},
      1);
  // Without a word for the direction an item is ascending. One such word is allowed per item; a
  // second is left over and reported.
  run({{"a desc, b", "SortItem(a, False) | SortItem(b, True)"},
       {"a DESC", "SortItem(a, False)"},
       {"a asc, b DeSc, c + 1", "SortItem(a, True) | SortItem(b, False) | SortItem(BinaryOp(c, '+', 1), True)"},
       {"a ascending", "", "Unexpected token near: ascending", false},
       {"a asc desc", "", "Unexpected token near: desc", false},
       {"a desc asc", "", "Unexpected token near: asc", false}},
      2);
}

TEST(DslExpressionParser, ListReadersWithoutStopFailAtTheEnd) {
  ExpressionParser p("a, b");
  try {
    // This reader serves lists inside a larger construct, where something has to follow. Running
    // into the end of the input is therefore an error marked incomplete, even though `a, b` is a
    // whole list in itself.
    p.parse_expr_list_until_keywords({});
    ADD_FAILURE();
  } catch (const DSLParseError& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected end of expression list");
    EXPECT_TRUE(e.incomplete);
  }
  ExpressionParser q("a desc");
  try {
    q.parse_order_items_until_keywords({});
    ADD_FAILURE();
  } catch (const DSLParseError& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected end of order list");
    EXPECT_TRUE(e.incomplete);
  }
  ExpressionParser r("a, b rows");
  // The list ends at the first token that is no comma, even with no stop words given. `rows` is
  // left unread for the caller, at offset 5 of the text.
  EXPECT_EQ(r.parse_expr_list_until_keywords({}).size(), 2u);
  EXPECT_EQ(debug_text(r.current()), "Token(IDENT, 'rows', 5)");
}

TEST(DslExpressionParser, CursorOperations) {
  ExpressionParser p("a ( b");
  // A failed match returns null and leaves the cursor where it was, which is why the next calls
  // still find `a`.
  EXPECT_EQ(p.match(TokenKind::SYMBOL), nullptr);
  EXPECT_FALSE(p.match_keyword("A"));  // keywords are passed in lower case
  EXPECT_TRUE(p.match_keyword("a"));
  EXPECT_EQ(p.match(TokenKind::SYMBOL, ")"), nullptr);
  EXPECT_NE(p.match(TokenKind::SYMBOL, "("), nullptr);
  // expect hands out the parser's own token, not a copy: the address is that of the third entry in
  // `tokens`.
  EXPECT_EQ(&p.expect(TokenKind::IDENT), &p.tokens[2]);
  EXPECT_EQ(p.advance().kind, TokenKind::EOF_);
  // The text gives three tokens and the end token at index 3, so the index stays within `tokens`
  // however often advance is called.
  EXPECT_EQ(p.index, 3u);  // the end token is never consumed
  try {
    p.expect(TokenKind::IDENT);
  } catch (const DSLParseError& e) {
    // A wrong token counts as incomplete when it is the end token, since more input could still
    // supply the right one.
    EXPECT_TRUE(e.incomplete);
  }
  ExpressionParser q("1");
  try {
    q.expect(TokenKind::IDENT);
    ADD_FAILURE();
  } catch (const DSLParseError& e) {
    // A token that is present but of the wrong kind is named by its value.
    EXPECT_EQ(std::string(e.what()), "Expected IDENT, got 1");
  }
  // A text token is never a keyword.
  ExpressionParser s("'case' [case]");
  // The quoted word comes first, so a parser that compared only the characters would take it for
  // the start of a CASE.
  EXPECT_FALSE(s.match_keyword("case"));
}

TEST(DslExpressionParser, NestingBeyondTheLimitIsAnError) {
  // Builds n openings, the inner text and n closings; forms without a closing sign pass an empty
  // text for it.
  const auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  // Each form nests through a different construct, and each opening must count as exactly one
  // level, or one of the two checks below would fail for it.
  struct Case {
    std::string open, inner, close;
  } forms[] = {
      {"(", "1", ")"},
      {"f(", "1", ")"},
      {"not ", "a", ""},
      {"-", "1", ""},
      {"- ", "1", ""},
      {"case when a then ", "1", " end"},
      {"sum(x) over (partition by ", "1", ")"},
  };
  for (const auto& f : forms) {
    // The limit itself is still allowed: kMaxNesting levels parse, and one more does not.
    const Outcome ok = parse_with(nested(f.open, f.inner, f.close, kMaxNesting), 0);
    EXPECT_TRUE(ok.error.empty()) << f.open << ": " << ok.error;
    const Outcome deep = parse_with(nested(f.open, f.inner, f.close, kMaxNesting + 1), 0);
    EXPECT_EQ(deep.error, "Nesting too deep") << f.open;
    // More input could not mend a text that is nested too deep, so the error is not marked
    // incomplete.
    EXPECT_FALSE(deep.incomplete);
  }
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_EQ(parse_with(nested("(", "1", ")", 100000), 0).error, "Nesting too deep");
  EXPECT_EQ(parse_with(nested("not ", "1", "", 100000), 0).error, "Nesting too deep");
  // Nothing is closed here, yet the depth error comes first, before the parser gets to the missing
  // end.
  EXPECT_EQ(parse_with(std::string(100000, '('), 0).error, "Nesting too deep");
  // The inner parser of a bracket continues the count, and its nesting error is not taken
  // for a failed list.
  EXPECT_EQ(parse_with(nested("(", "[1, 2]", ")", kMaxNesting), 0).tree, "ListLiteral([1, 2])");
  // The parentheses outside use up all levels, so the single pair around 2 inside the bracket is
  // one too many. The list `[1, 2]` in the check before needs no level of its own.
  EXPECT_EQ(parse_with(nested("(", "x in [1, (2)]", ")", kMaxNesting), 0).error, "Nesting too deep");
}

TEST(DslExpressionParser, LongFlatExpressionsHaveNoLimit) {
  // A long chain is a deep left-nested tree; building and releasing it must not recurse.
  std::string text = "a";
  // Even steps add " and a" and odd ones " + a", so the text reads a and a + a and a + a, with
  // 100000 operators of each kind.
  for (int i = 0; i < 200000; ++i) text += i % 2 ? " + a" : " and a";
  ExpressionParser p(text);
  Expr tree = p.parse_full_expr();
  std::size_t depth = 0;
  // Follows the left links in a loop, so that the test itself does not recurse. It stops at the
  // leftmost operand, the plain column `a`, which is no BinaryOp.
  for (const Expr* e = &tree; const auto* b = e->get_if<BinaryOp>(); e = b->left.get()) ++depth;
  EXPECT_EQ(depth, 100000u);  // the "and" chain; each "+" pair is a right operand
}

TEST(DslSyntaxTree, RecordsCompareFieldByFieldAndHaveTheirDefaults) {
  EXPECT_EQ(Expr(ColumnRef{"a"}), Expr(ColumnRef{"a"}));
  // Column names are compared with their case, although a frame's columns may be found without it.
  EXPECT_NE(Expr(ColumnRef{"a"}), Expr(ColumnRef{"A"}));
  EXPECT_NE(Expr(ColumnRef{"a"}), Expr(Literal{std::string("a")}));
  // The type of a number is part of the comparison: 1 and 1.0 are different literals.
  EXPECT_NE(Expr(Literal{std::int64_t{1}}), Expr(Literal{1.0}));
  EXPECT_EQ(SortItem{ColumnRef{"a"}}.ascending, true);
  // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
  EXPECT_FALSE((InOp{ColumnRef{"a"}, {}}.negated));
  EXPECT_FALSE((IsNullOp{ColumnRef{"a"}}.negated));
  EXPECT_FALSE(CaseExpr{}.else_expr.has_value());
  EXPECT_FALSE(FrameBound{"current_row"}.value.has_value());
  // With only the two lists given, both frame bounds stay unset, which is how a window without a
  // ROWS part looks.
  const WindowSpec spec{{}, {}};
  EXPECT_FALSE(spec.frame_start || spec.frame_end);

  // Copies are deep and independent.
  Expr tree = BinaryOp{ColumnRef{"a"}, "+", Literal{std::int64_t{1}}};
  Expr copy = tree;
  EXPECT_EQ(copy, tree);
  // Replaces the right operand in the copy only; if the nodes were shared, the tree printed below
  // would show `b` as well.
  std::get<BinaryOp>(copy.node).right = ColumnRef{"b"};
  EXPECT_NE(copy, tree);
  EXPECT_EQ(debug_text(tree), "BinaryOp(a, '+', 1)");

  ExpressionParser p("a + 1");
  // The parsed text equals the tree built by hand, which also shows that `1` is read as a whole
  // number and not as 1.0.
  EXPECT_EQ(p.parse_full_expr(), tree);
}

TEST(DslSyntaxTree, ParseErrorIsAValueErrorWithItsMessageAlone) {
  // The arguments are the key, the message with its placeholders, and the values to fill in. The
  // key stays available to callers beside the finished text.
  const DSLParseError plain("unexpected_token", "Unexpected token near: {token}", {{"token", "None"}});
  EXPECT_FALSE(plain.incomplete);
  EXPECT_EQ(std::string(plain.what()), "Unexpected token near: None");
  EXPECT_EQ(plain.key, "unexpected_token");
  // One pass: a value is not read again for placeholders; unknown braces stay.
  EXPECT_EQ(fill_message("{a} {b} {c}", {{"a", "{b}"}, {"b", "2"}}), "{b} 2 {c}");
  try {
    // Thrown as the derived type and caught as its base, so callers that know only ValueError
    // still get the message. The cast by reference would throw if the object had lost its own
    // type.
    throw DSLParseError("x", "x", {}, {.incomplete = true});
  } catch (const vx::py::ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "x");
    EXPECT_TRUE(dynamic_cast<const DSLParseError&>(e).incomplete);
  }
  // These counts guard the name tables: adding or removing a function means changing the number
  // here too.
  EXPECT_EQ(SCALAR_FUNCTIONS.size(), 26u);
  EXPECT_EQ(WINDOW_FUNCTIONS.size(), 7u);
  EXPECT_EQ(AGGREGATE_FUNCTIONS.size(), 6u);
  EXPECT_TRUE(contains_name(SCALAR_FUNCTIONS, "date_trunc"));
  // Aggregates are not listed among the scalar functions, so a lookup in one table does not find
  // names of the other kind.
  EXPECT_FALSE(contains_name(SCALAR_FUNCTIONS, "sum"));
}

}  // namespace
}  // namespace vx::transform
