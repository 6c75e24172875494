// Syntax tree of the transformation language: tokens, prepared script lines, expression
// nodes, statements, the parsed program and the parse error, plus the evaluator's three sets
// of function names.
//
// Records are plain values: every field can be read and reassigned, copies are deep, and two
// records are equal when they are of the same class and equal field by field. An expression
// is an `Expr` holding exactly one of the eleven node classes; a statement is a `Statement`
// holding one of the six statement classes. Readers tell them apart by the held class
// (std::get_if / std::visit); there is no common base.
#pragma once

#include "platform/py/errors.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vx::transform {

// An integer literal beyond the 64-bit range: its decimal digits, without sign or leading
// zeros. The language has no limit on literal size; the evaluator decides what to make of it.
struct BigInteger {
  std::string digits;
  bool operator==(const BigInteger&) const = default;
};

// Value of a token or a literal: none, a flag, an integer, a big integer, a floating value or
// a text. Equality is exact: the integer 1 and the floating value 1.0 differ.
using Value = std::variant<std::monostate, bool, std::int64_t, BigInteger, double, std::string>;

// Values as parse messages print them. Plain form: a text unchanged, numbers as Python prints
// them ("2.5", "3.0", "1e-05", "1e+16"), none as "None". Quoted form: texts as Python's repr
// ('b', "it's"), everything else as the plain form.
std::string plain_form(const Value& value);
std::string quoted_form(const Value& value);

// Owning pointer with value semantics: copies copy the pointee, equality compares pointees.
// It always holds a value except after being moved from.
template <class T>
class Box {
 public:
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box>)
  Box(U&& value) : ptr_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT: implicit on purpose
  Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() noexcept { return *ptr_; }
  const T& operator*() const noexcept { return *ptr_; }
  T* operator->() noexcept { return ptr_.get(); }
  const T* operator->() const noexcept { return ptr_.get(); }
  T* get() noexcept { return ptr_.get(); }
  const T* get() const noexcept { return ptr_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

// ---- Tokens and lines ---------------------------------------------------------------------

enum class TokenKind : std::uint8_t { STRING, BRACKET, NUMBER, IDENT, OP, SYMBOL, EOF_ };

// "STRING", "BRACKET", "NUMBER", "IDENT", "OP", "SYMBOL", "EOF".
std::string_view token_kind_name(TokenKind kind) noexcept;

struct Token {
  TokenKind kind;
  Value value;       // text for STRING/BRACKET/IDENT/OP/SYMBOL, a number for NUMBER, none for EOF
  std::int64_t pos;  // offset in code points of the expression text
  bool operator==(const Token&) const = default;
};

struct SourceLine {
  std::int64_t line_no;  // physical line from 1, blank and comment lines counted
  std::int64_t indent;   // leading U+0020 of the comment-free line
  std::string text;      // comment-free, trimmed, never empty
  bool operator==(const SourceLine&) const = default;
};

// ---- Expression nodes ---------------------------------------------------------------------

struct Expr;
using ExprBox = Box<Expr>;

struct Literal {
  Value value;
  bool operator==(const Literal&) const = default;
};

struct ColumnRef {
  std::string name;
  bool operator==(const ColumnRef&) const = default;
};

struct ListLiteral {
  std::vector<Expr> items;
  bool operator==(const ListLiteral&) const;
};

struct UnaryOp {
  std::string op;  // "-" or "not"
  ExprBox operand;
  bool operator==(const UnaryOp&) const;
};

struct BinaryOp {
  ExprBox left;
  std::string op;  // "or", "and", "=", "!=", "<", ">", "<=", ">=", "+", "-", "*", "/", "%"
  ExprBox right;
  bool operator==(const BinaryOp&) const;
};

struct BetweenOp {
  ExprBox value;
  ExprBox low;
  ExprBox high;
  bool operator==(const BetweenOp&) const;
};

struct InOp {
  ExprBox value;
  std::vector<Expr> items;
  bool negated = false;
  bool operator==(const InOp&) const;
};

struct IsNullOp {
  ExprBox value;
  bool negated = false;
  bool operator==(const IsNullOp&) const;
};

struct CaseWhen {
  ExprBox condition;
  ExprBox expr;
  bool operator==(const CaseWhen&) const;
};

struct CaseExpr {
  std::vector<CaseWhen> clauses;
  std::optional<ExprBox> else_expr = std::nullopt;  // absent without ELSE; ELSE null gives a Literal of none
  bool operator==(const CaseExpr&) const;
};

struct FuncCall {
  std::string name;  // as written
  std::vector<Expr> args;
  bool operator==(const FuncCall&) const;
};

struct SortItem {
  ExprBox expr;
  bool ascending = true;
  bool operator==(const SortItem&) const;
};

struct FrameBound {
  std::string kind;  // "unbounded_preceding", "current_row", "preceding", "following"
  std::optional<std::int64_t> value = std::nullopt;
  bool operator==(const FrameBound&) const = default;
};

struct WindowSpec {
  std::vector<Expr> partition_by;
  std::vector<SortItem> order_by;
  std::optional<FrameBound> frame_start = std::nullopt;
  std::optional<FrameBound> frame_end = std::nullopt;
  bool operator==(const WindowSpec&) const;
};

struct WindowExpr {
  FuncCall func;
  WindowSpec spec;
  bool operator==(const WindowExpr&) const;
};

template <class N, class... Ts>
inline constexpr bool is_one_of_v = (std::is_same_v<N, Ts> || ...);

struct Expr {
  using Node = std::variant<Literal, ColumnRef, ListLiteral, UnaryOp, BinaryOp, BetweenOp, InOp, IsNullOp,
                            CaseExpr, FuncCall, WindowExpr>;
  Node node;

  template <class N>
    requires is_one_of_v<std::remove_cvref_t<N>, Literal, ColumnRef, ListLiteral, UnaryOp, BinaryOp, BetweenOp,
                         InOp, IsNullOp, CaseExpr, FuncCall, WindowExpr>
  Expr(N&& n) : node(std::forward<N>(n)) {}  // NOLINT: implicit on purpose

  Expr(const Expr&) = default;
  Expr(Expr&&) noexcept = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) noexcept = default;
  // Long operator chains make deep trees ("a + b + ... " is left-nested): children are
  // released one by one from a work list instead of recursively.
  ~Expr();

  template <class N>
  const N* get_if() const noexcept {
    return std::get_if<N>(&node);
  }
  template <class N>
  bool is() const noexcept {
    return std::holds_alternative<N>(node);
  }
  bool operator==(const Expr&) const = default;
};

// ---- Statements ---------------------------------------------------------------------------

struct ColumnStmt {
  std::string target;
  Expr expr;
  bool operator==(const ColumnStmt&) const = default;
};

struct FilterStmt {
  Expr condition;
  bool operator==(const FilterStmt&) const = default;
};

struct SortStmt {
  std::vector<SortItem> items;
  bool operator==(const SortStmt&) const = default;
};

struct DropStmt {
  std::vector<std::string> columns;
  bool operator==(const DropStmt&) const = default;
};

struct KeepStmt {
  std::vector<std::string> columns;
  bool operator==(const KeepStmt&) const = default;
};

struct MetricStmt {
  std::string name;
  Expr expr;
  bool operator==(const MetricStmt&) const = default;
};

struct GroupStmt {
  std::vector<Expr> keys;
  std::vector<MetricStmt> metrics;
  bool operator==(const GroupStmt&) const = default;
};

using Statement = std::variant<ColumnStmt, FilterStmt, SortStmt, DropStmt, KeepStmt, GroupStmt>;

struct Program {
  std::vector<Statement> statements;
  bool operator==(const Program&) const = default;
};

// ---- Parse error --------------------------------------------------------------------------

struct DSLParseErrorOptions {
  // The text ended where more was required: the next line may complete the expression.
  bool incomplete = false;
};

// The arguments of a parse error's message, by placeholder name.
using DSLMessageArgs = std::vector<std::pair<std::string, std::string>>;

// `templ` with every "{name}" of `args` replaced by its value, in one pass (a value is never
// read again for placeholders); other braces stay as they are.
std::string fill_message(std::string_view templ, const DSLMessageArgs& args);

// A value error whose text is the English message alone. `key` names the message among the
// script messages of the language files ("unexpected_token"), `english` is its English
// template and `args` fill its placeholders, so that a page can word the same failure in its
// reader's language. A message whose "cause" argument is another parse error's text carries
// that error as its nested exception. Construct as
// DSLParseError("key", "English {name}", {{"name", value}}, {.incomplete = true}) where the flag is set.
class DSLParseError : public vx::py::ValueError {
 public:
  DSLParseError(std::string key, std::string_view english, DSLMessageArgs args = {}, DSLParseErrorOptions options = {})
      : vx::py::ValueError(fill_message(english, args)),
        key(std::move(key)),
        args(std::move(args)),
        incomplete(options.incomplete) {}
  std::string key;
  DSLMessageArgs args;
  bool incomplete;
};

// ---- Function names of the evaluator ------------------------------------------------------

inline constexpr std::array<std::string_view, 26> SCALAR_FUNCTIONS = {
    "coalesce", "nullif",  "abs",      "round",     "ceil",    "floor",   "safe_divide", "trim",      "upper",
    "lower",    "replace", "concat",   "contains",  "startswith", "endswith", "year",     "quarter",   "month",
    "day",      "yearmonth", "weekday", "date_trunc", "to_number", "to_text", "to_date", "to_datetime"};
inline constexpr std::array<std::string_view, 7> WINDOW_FUNCTIONS = {"row_number", "dense_rank", "lag", "lead",
                                                                     "sum",        "avg",        "count"};
inline constexpr std::array<std::string_view, 6> AGGREGATE_FUNCTIONS = {"sum",   "avg",   "min",
                                                                        "max",   "count", "count_distinct"};

template <std::size_t N>
constexpr bool contains_name(const std::array<std::string_view, N>& set, std::string_view name) noexcept {
  for (std::string_view s : set)
    if (s == name) return true;
  return false;
}

// ---- Readable forms for logs and test output ----------------------------------------------
// (recursive: meant for trees of ordinary depth)
// Python-like constructor text without field names; a column whose name is a plain identifier
// prints bare (a), any other in brackets ([Net Sales]); literals print as Python's repr; a
// CASE without ELSE leaves that field out.
std::string debug_text(const Expr& expr);
std::string debug_text(const SortItem& item);
std::string debug_text(const WindowSpec& spec);
std::string debug_text(const FrameBound& bound);
std::string debug_text(const Statement& stmt);
std::string debug_text(const MetricStmt& stmt);
std::string debug_text(const Program& program);
std::string debug_text(const Token& token);

}  // namespace vx::transform
