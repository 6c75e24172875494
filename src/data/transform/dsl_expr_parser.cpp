// Expression parser (see dsl_expr_parser.h).
#include "data/transform/dsl_expr_parser.h"

#include "data/transform/dsl_lexer.h"
#include "platform/py/str_methods.h"

#include <limits>
#include <utility>

namespace vx::transform {

namespace {

// Folds the ASCII letters of the token only, so `keyword` must be given in lower case: "Case" and
// "CASE" both match "case". The kind is tested first, so a string literal 'case' is no keyword.
bool keyword_equals(const Token& t, std::string_view keyword) {
  if (t.kind != TokenKind::IDENT) return false;
  const auto& s = std::get<std::string>(t.value);
  if (s.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  return true;
}

// A token whose value is a number or null simply does not match, as get_if yields nullptr where
// get would throw.
bool text_equals(const Token& t, std::string_view v) {
  const auto* s = std::get_if<std::string>(&t.value);
  return s && *s == v;
}

// ^[0-9.-]+$
bool numberish(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  return true;
}

// Raised by the nesting guard; a bracket's inner parser lets it through instead of reading
// the text as a column name.
class NestingTooDeep : public DSLParseError {
 public:
  NestingTooDeep() : DSLParseError("nesting_too_deep", "Nesting too deep") {}
};

}  // namespace

// One level of nesting for as long as it lives.
class ExpressionParser::Nest {
 public:
  // The 200th open level is accepted and the 201st throws. A constructor that throws gets no
  // destructor call, so the count is taken back by hand first; otherwise it would stay one too
  // high.
  explicit Nest(ExpressionParser& p) : p_(p) {
    if (++p_.depth_ > kMaxNesting) {
      --p_.depth_;
      throw NestingTooDeep();
    }
  }
  ~Nest() { --p_.depth_; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;

 private:
  ExpressionParser& p_;
};

// Outermost parser, with no level open yet.
ExpressionParser::ExpressionParser(std::string text_in) : ExpressionParser(std::move(text_in), 0) {}

// The tokens are made from the member `text`, not from the moved-from parameter, which relies on
// `text` being declared before `tokens` in the class.
ExpressionParser::ExpressionParser(std::string text_in, int depth)
    : text(std::move(text_in)), tokens(_lex_expr(text)), index(0), depth_(depth) {}

// Because the index stops on the EOF token, tokens[index] stays in range however often the parser
// advances. The reference points into `tokens`, so it outlives the step forward.
const Token& ExpressionParser::advance() noexcept {
  const Token& t = tokens[index];
  if (t.kind != TokenKind::EOF_) ++index;
  return t;
}

bool ExpressionParser::at_symbol(std::string_view s) const noexcept {
  const Token& t = tokens[index];
  return t.kind == TokenKind::SYMBOL && text_equals(t, s);
}

const Token* ExpressionParser::match(TokenKind kind, std::optional<std::string_view> value) {
  const Token& t = tokens[index];
  if (t.kind != kind) return nullptr;
  if (value && !text_equals(t, *value)) return nullptr;
  return &advance();
}

bool ExpressionParser::match_keyword(std::string_view keyword) {
  if (!keyword_equals(tokens[index], keyword)) return false;
  advance();
  return true;
}

// The end of the text is tested before the kind, so that input that stops too early is flagged
// incomplete, while a wrong token gets the message with what was found.
const Token& ExpressionParser::expect(TokenKind kind, std::optional<std::string_view> value) {
  const Token& t = tokens[index];
  if (t.kind == TokenKind::EOF_) throw DSLParseError("unexpected_end", "Unexpected end of expression", {}, {.incomplete = true});
  if (t.kind != kind || (value && !text_equals(t, *value))) {
    const std::string expected = value ? std::string(*value) : std::string(token_kind_name(kind));
    throw DSLParseError("expected_token", "Expected {expected}, got {got}", {{"expected", expected}, {"got", quoted_form(t.value)}});
  }
  return advance();
}

// Both failures carry the same message; they differ in the incomplete flag, set when the text ran
// out before the keyword.
void ExpressionParser::expect_keyword(std::string_view keyword) {
  if (at_eof()) throw DSLParseError("expected_keyword", "Expected keyword: {keyword}", {{"keyword", std::string(keyword)}}, {.incomplete = true});
  if (!match_keyword(keyword)) throw DSLParseError("expected_keyword", "Expected keyword: {keyword}", {{"keyword", std::string(keyword)}});
}

void ExpressionParser::unexpected_token() const {
  throw DSLParseError("unexpected_token", "Unexpected token near: {token}", {{"token", plain_form(current().value)}});
}

// The levels below stop at the first token they cannot use, so this check is what rejects
// leftovers such as the second `b` in `a + b b`.
Expr ExpressionParser::parse_full_expr() {
  Expr e = parse_expr();
  if (!at_eof()) unexpected_token();
  return e;
}

Expr ExpressionParser::parse_expr() {
  if (match_keyword("case")) return parse_case_expr();
  return parse_or_expr();
}

// Folding into `left` makes the operator left-associative: `a or b or c` becomes `(a or b) or c`.
// Operands come from the AND level, so `a or b and c` is `a or (b and c)`.
Expr ExpressionParser::parse_or_expr() {
  Expr left = parse_and_expr();
  while (match_keyword("or")) left = BinaryOp{std::move(left), "or", parse_and_expr()};
  return left;
}

Expr ExpressionParser::parse_and_expr() {
  Expr left = parse_not_expr();
  while (match_keyword("and")) left = BinaryOp{std::move(left), "and", parse_not_expr()};
  return left;
}

// NOT binds looser than a comparison: `not a = b` is `not (a = b)`. It calls itself for `not not
// a`, hence the nesting guard.
Expr ExpressionParser::parse_not_expr() {
  if (match_keyword("not")) {
    Nest nest(*this);
    return UnaryOp{"not", parse_not_expr()};
  }
  return parse_compare_expr();
}

// Reads at most one comparison after the operand. In `a < b < c` the second `<` is left to the
// caller, and parse_full_expr rejects it.
Expr ExpressionParser::parse_compare_expr() {
  Expr left = parse_additive_expr();
  if (match_keyword("between")) {
    // Bounds are read at the additive level, which does not take AND. In `x between 1 and 5 and y`
    // the first AND therefore separates the bounds and the second is left to parse_and_expr.
    Expr low = parse_additive_expr();
    expect_keyword("and");
    return BetweenOp{std::move(left), std::move(low), parse_additive_expr()};
  }
  if (match_keyword("is")) {
    const bool negated = match_keyword("not");
    expect_keyword("null");
    return IsNullOp{std::move(left), negated};
  }
  // A NOT behind an operand can only begin NOT IN; the prefix NOT was handled a level above.
  if (match_keyword("not")) {
    expect_keyword("in");
    return InOp{std::move(left), parse_list_literal().items, true};
  }
  if (match_keyword("in")) return InOp{std::move(left), parse_list_literal().items, false};
  const Token& t = current();
  if (t.kind == TokenKind::OP) {
    const auto& op = std::get<std::string>(t.value);
    if (op == "=" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") {
      std::string op_text = op;
      advance();
      return BinaryOp{std::move(left), std::move(op_text), parse_additive_expr()};
    }
  }
  return left;
}

// Left-associative, which matters for minus: `10 - 4 - 3` is built as `(10 - 4) - 3`, giving 3 and
// not 9.
Expr ExpressionParser::parse_additive_expr() {
  Expr left = parse_mult_expr();
  for (;;) {
    const Token& t = current();
    if (t.kind != TokenKind::OP || !(text_equals(t, "+") || text_equals(t, "-"))) return left;
    std::string op = std::get<std::string>(advance().value);
    left = BinaryOp{std::move(left), std::move(op), parse_mult_expr()};
  }
}

// Operands come from the unary level, so `a * -b` needs no parentheses and `-a * b` is `(-a) * b`.
Expr ExpressionParser::parse_mult_expr() {
  Expr left = parse_unary_expr();
  for (;;) {
    const Token& t = current();
    if (t.kind != TokenKind::OP || !(text_equals(t, "*") || text_equals(t, "/") || text_equals(t, "%"))) return left;
    std::string op = std::get<std::string>(advance().value);
    left = BinaryOp{std::move(left), std::move(op), parse_unary_expr()};
  }
}

Expr ExpressionParser::parse_unary_expr() {
  const Token& t = current();
  if (t.kind == TokenKind::OP && text_equals(t, "-")) {
    advance();
    // Each minus of a run such as `- - x` recurses once more, so it counts as a level.
    Nest nest(*this);
    return UnaryOp{"-", parse_unary_expr()};
  }
  return parse_primary();
}

Expr ExpressionParser::parse_primary() {
  const Token& t = current();
  switch (t.kind) {
    case TokenKind::NUMBER:
    case TokenKind::STRING:
      return Literal{advance().value};
    case TokenKind::BRACKET: {
      const std::string raw = std::get<std::string>(advance().value);
      return _parse_bracket_token(raw);
    }
    case TokenKind::IDENT: {
      // These words are tested before the name is read, so a column called `true` or `null` has to
      // be written in brackets.
      if (keyword_equals(t, "true")) return advance(), Literal{true};
      if (keyword_equals(t, "false")) return advance(), Literal{false};
      if (keyword_equals(t, "null")) return advance(), Literal{std::monostate{}};
      // Reached when CASE is an operand, as in `1 + case when a then 2 end`; parse_expr takes one
      // that opens an expression.
      if (keyword_equals(t, "case")) {
        advance();
        return parse_case_expr();
      }
      std::string name = std::get<std::string>(advance().value);
      // The parenthesis alone tells a call from a column: `total` is a column, `total()` a call
      // without arguments.
      if (!match(TokenKind::SYMBOL, "(")) return ColumnRef{std::move(name)};
      // Lives until the return, so the arguments and the OVER clause of a call share one level.
      Nest nest(*this);
      FuncCall call{std::move(name), parse_arg_list()};
      expect(TokenKind::SYMBOL, ")");
      if (!match_keyword("over")) return call;
      expect(TokenKind::SYMBOL, "(");
      WindowSpec spec = parse_window_spec();
      expect(TokenKind::SYMBOL, ")");
      return WindowExpr{std::move(call), std::move(spec)};
    }
    default:
      break;
  }
  // Parentheses leave no node of their own; they shape the tree by restarting at parse_expr.
  if (match(TokenKind::SYMBOL, "(")) {
    Nest nest(*this);
    Expr inner = parse_expr();
    expect(TokenKind::SYMBOL, ")");
    return inner;
  }
  // Does not return, so the function needs no value here.
  unexpected_token();
}

// Every WHEN holds a condition of its own. `case x when 1 then 2 end` fails with the "at least one
// WHEN" message, because `x` stands where the first WHEN is expected.
CaseExpr ExpressionParser::parse_case_expr() {
  Nest nest(*this);
  CaseExpr out;
  while (match_keyword("when")) {
    Expr condition = parse_or_expr();
    expect_keyword("then");
    out.clauses.push_back(CaseWhen{std::move(condition), parse_expr()});
  }
  if (out.clauses.empty())
    throw DSLParseError("case_without_when", "CASE requires at least one WHEN clause", {}, {.incomplete = at_eof()});
  // Without ELSE, else_expr stays unset, which keeps it distinct from an explicit `else null`.
  if (match_keyword("else")) out.else_expr = parse_expr();
  expect_keyword("end");
  return out;
}

std::vector<Expr> ExpressionParser::parse_arg_list() {
  std::vector<Expr> args;
  // The loop below reads at least one expression, so an empty list has to leave first. For the
  // same reason `f(a,)` fails: an expression must follow the comma.
  if (at_symbol(")")) return args;
  do {
    args.push_back(parse_expr());
  } while (match(TokenKind::SYMBOL, ","));
  return args;
}

// The three clauses are optional but their order is fixed. One out of place is not consumed, and
// the caller's expect of ")" then fails on it.
WindowSpec ExpressionParser::parse_window_spec() {
  WindowSpec spec;
  if (match_keyword("partition")) {
    expect_keyword("by");
    spec.partition_by = parse_expr_list_until_keywords({"rows", "order"});
  }
  if (match_keyword("order")) {
    expect_keyword("by");
    spec.order_by = parse_order_items_until_keywords({"rows"});
  }
  if (match_keyword("rows")) {
    expect_keyword("between");
    spec.frame_start = parse_frame_bound();
    expect_keyword("and");
    spec.frame_end = parse_frame_bound();
  }
  return spec;
}

// Both ends of a frame come through here, so `rows between 3 preceding and current row` gives
// {"preceding", 3} and {"current_row", no count}.
FrameBound ExpressionParser::parse_frame_bound() {
  if (match_keyword("unbounded")) {
    expect_keyword("preceding");
    return FrameBound{"unbounded_preceding", std::nullopt};
  }
  if (match_keyword("current")) {
    expect_keyword("row");
    return FrameBound{"current_row", std::nullopt};
  }
  const Token& t = current();
  if (t.kind == TokenKind::NUMBER) {
    std::optional<std::int64_t> n;
    // A number with a fraction leaves `n` empty and ends in the error below, as does a count
    // followed by neither PRECEDING nor FOLLOWING.
    if (const auto* i = std::get_if<std::int64_t>(&t.value)) n = *i;
    // A count beyond 64 bits reaches past every partition: the largest count does the same.
    if (std::holds_alternative<BigInteger>(t.value)) n = std::numeric_limits<std::int64_t>::max();
    if (n) {
      advance();
      if (match_keyword("preceding")) return FrameBound{"preceding", n};
      if (match_keyword("following")) return FrameBound{"following", n};
    }
  }
  throw DSLParseError("invalid_frame_bound", "Invalid frame bound");
}

// The bracket must read as a list: `in ['a']`, `in [1]` and `in []` do, while `in [a]` gives a
// column reference and is refused.
ListLiteral ExpressionParser::parse_list_literal() {
  if (current().kind != TokenKind::BRACKET) throw DSLParseError("expected_list", "Expected list literal");
  const std::string raw = std::get<std::string>(advance().value);
  Expr node = _parse_bracket_token(raw);
  if (auto* list = std::get_if<ListLiteral>(&node.node)) return std::move(*list);
  throw DSLParseError("expected_list", "Expected list literal");
}

// Brackets serve both lists and column names. Empty text is an empty list; a comma, a quote or
// number characters make it a candidate list; the rest is a name.
Expr ExpressionParser::_parse_bracket_token(std::string_view raw_text) {
  std::string trimmed = vx::py::strip(raw_text);
  if (trimmed.empty()) return ListLiteral{};
  if (trimmed.find_first_of(",\"'") != std::string::npos || numberish(trimmed)) {
    try {
      // Gets a copy of the text, since the fallback still needs it: `[Sales, net of tax]` fails as
      // a list at `of` and becomes the column "Sales, net of tax".
      ExpressionParser inner(trimmed, depth_);
      return ListLiteral{inner.parse_expr_list_full()};
    } catch (const NestingTooDeep&) {
      // This handler must come before the next one, whose type is the base class and would turn
      // the nesting error into a column name.
      throw;
    } catch (const DSLParseError&) {
      // Not a complete list: the text names a column.
    }
  }
  return ColumnRef{std::move(trimmed)};
}

std::vector<Expr> ExpressionParser::parse_expr_list_until_keywords(std::initializer_list<std::string_view> stop_keywords,
                                                                   bool stop_at_eof) {
  // The list ends at the first item with no comma behind it; the keyword that follows is left for
  // the caller.
  std::vector<Expr> items;
  do {
    items.push_back(parse_expr());
  } while (match(TokenKind::SYMBOL, ","));
  // The window clauses pass stop keywords and so get past this test at the end of the text; the
  // missing ")" is then reported by expect.
  if (at_eof() && !stop_at_eof && stop_keywords.size() == 0)
    throw DSLParseError("unexpected_end_of_list", "Unexpected end of expression list", {}, {.incomplete = true});
  return items;
}

std::vector<SortItem> ExpressionParser::parse_order_items_until_keywords(
    std::initializer_list<std::string_view> stop_keywords, bool stop_at_eof) {
  std::vector<SortItem> items;
  do {
    Expr e = parse_expr();
    bool ascending = true;
    // The direction is optional and ascending by default. DESC is tried only if ASC was not there,
    // so one item takes at most one of them.
    if (!match_keyword("asc") && match_keyword("desc")) ascending = false;
    items.push_back(SortItem{std::move(e), ascending});
  } while (match(TokenKind::SYMBOL, ","));
  if (at_eof() && !stop_at_eof && stop_keywords.size() == 0)
    throw DSLParseError("unexpected_end_of_order", "Unexpected end of order list", {}, {.incomplete = true});
  return items;
}

// Passes stop_at_eof because the end of the text is the proper end here; anything left over is an
// error, which _parse_bracket_token uses to tell a name from a list.
std::vector<Expr> ExpressionParser::parse_expr_list_full() {
  auto items = parse_expr_list_until_keywords({}, true);
  if (!at_eof()) unexpected_token();
  return items;
}

// The same contract for sort items: `a desc, b` gives a descending and b ascending, and `a desc b`
// fails at `b`.
std::vector<SortItem> ExpressionParser::parse_order_items_full() {
  auto items = parse_order_items_until_keywords({}, true);
  if (!at_eof()) unexpected_token();
  return items;
}

}  // namespace vx::transform
