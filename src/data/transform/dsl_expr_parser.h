// The expression parser of the transformation language: recursive descent with one token of
// look-ahead over the tokens of _lex_expr, nine precedence levels from CASE and OR down to
// the primaries, and the readers of CASE, argument lists, window clauses, frame bounds,
// bracket literals and comma-separated lists.
//
// Nesting (parentheses, calls, window clauses, CASE, prefix NOT and minus) deeper than
// kMaxNesting raises "Nesting too deep" instead of exhausting the stack.
#pragma once

#include "data/transform/dsl_ast.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::transform {

inline constexpr int kMaxNesting = 200;

class ExpressionParser {
 public:
  // Tokenizes `text`; tokenizer errors pass to the caller.
  explicit ExpressionParser(std::string text);

  std::string text;
  std::vector<Token> tokens;  // ends with one EOF token
  std::size_t index = 0;

  // ---- cursor ----
  const Token& current() const noexcept { return tokens[index]; }
  // The token that was current; stays on EOF.
  const Token& advance() noexcept;
  // The current token when kind (and value, when given) match, consumed; else nullptr.
  const Token* match(TokenKind kind, std::optional<std::string_view> value = std::nullopt);
  // IDENT whose lower-cased text equals `keyword` (given in lower case), consumed.
  bool match_keyword(std::string_view keyword);
  // "Unexpected end of expression" (incomplete) on EOF, else "Expected <v>, got <quoted>".
  const Token& expect(TokenKind kind, std::optional<std::string_view> value = std::nullopt);
  // "Expected keyword: <kw>", incomplete on EOF.
  void expect_keyword(std::string_view keyword);

  // ---- precedence levels ----
  Expr parse_full_expr();
  Expr parse_expr();
  Expr parse_or_expr();
  Expr parse_and_expr();
  Expr parse_not_expr();
  Expr parse_compare_expr();
  Expr parse_additive_expr();
  Expr parse_mult_expr();
  Expr parse_unary_expr();
  Expr parse_primary();

  // ---- composite pieces ----
  CaseExpr parse_case_expr();            // after CASE
  std::vector<Expr> parse_arg_list();    // after "(", leaves ")"
  WindowSpec parse_window_spec();        // after OVER "(", leaves ")"
  FrameBound parse_frame_bound();
  ListLiteral parse_list_literal();      // after IN
  Expr _parse_bracket_token(std::string_view raw_text);
  std::vector<Expr> parse_expr_list_until_keywords(std::initializer_list<std::string_view> stop_keywords,
                                                   bool stop_at_eof = false);
  std::vector<SortItem> parse_order_items_until_keywords(std::initializer_list<std::string_view> stop_keywords,
                                                         bool stop_at_eof = false);
  std::vector<Expr> parse_expr_list_full();
  std::vector<SortItem> parse_order_items_full();

 private:
  // Bracket lists are read by an inner parser that continues the outer one's nesting count.
  ExpressionParser(std::string text, int depth);

  class Nest;
  bool at_eof() const noexcept { return tokens[index].kind == TokenKind::EOF_; }
  bool at_symbol(std::string_view s) const noexcept;
  [[noreturn]] void unexpected_token() const;

  int depth_ = 0;
};

}  // namespace vx::transform
