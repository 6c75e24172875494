// Value forms, record equality and readable forms of the syntax tree (see dsl_ast.h).
#include "data/transform/dsl_ast.h"

#include "data/transform/dsl_util.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"

namespace vx::transform {

namespace {

// Prints syntax tree values, nodes and tokens as text, fills the templates of parse messages,
// compares nodes and takes expression trees apart. The debug_text overloads call one another
// downwards, from a program through its statements to single expressions, and leave lists, names
// and literals to small helpers. Printing and comparing recurse along the tree, while the
// destructor of Expr moves children into a work list so that its call depth does not grow with the
// tree. Nothing is kept between calls.
bool plain_identifier(std::string_view s) {
  // These three words are what value_repr prints for none and for flags, so a column named True
  // must print as [True] to stay distinct from the literal.
  if (s.empty() || s == "True" || s == "False" || s == "None") return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A digit counts only after the first character: q1 passes, 1q does not. Bytes outside ASCII
    // fail as well, so an accented name prints in brackets.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// Works for element types that have a debug_text overload. Plain strings have none, which is why
// column names go through names_text. An empty list prints as [].
template <class T>
std::string list_text(const std::vector<T>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_text(items[i]);
  }
  return out + "]";
}

std::string names_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += vx::py::repr(names[i]);
  }
  return out + "]";
}

// The generic branch passes the whole variant on, because plain_form takes a Value and not one of
// its alternatives. Only texts differ from the plain form: they come out quoted, so the text
// 'None' and the value None can be told apart.
std::string value_repr(const Value& v) {
  return std::visit(Overload{[](std::monostate) -> std::string { return "None"; },
                             [](bool b) -> std::string { return b ? "True" : "False"; },
                             [](const std::string& s) { return vx::py::repr(s); },
                             [&](const auto&) { return plain_form(v); }},
                    v);
}

const char* flag(bool b) { return b ? "True" : "False"; }

}  // namespace

std::string fill_message(std::string_view templ, const DSLMessageArgs& args) {
  std::string out;
  out.reserve(templ.size());
  std::size_t i = 0;
  while (i < templ.size()) {
    bool filled = false;
    if (templ[i] == '{') {
      const std::size_t close = templ.find('}', i + 1);
      if (close != std::string_view::npos) {
        // The name ends at the first closing brace. In "{a{b}" the first try looks for "a{b" and
        // finds no argument, so that brace is copied and "{b}" is tried on its own later.
        const std::string_view name = templ.substr(i + 1, close - i - 1);
        for (const auto& [arg, value] : args) {
          if (arg != name) continue;
          out += value;
          // Jumping past the closing brace keeps the inserted value out of the scan. With x =
          // "{y}" and y = "1", the template "Bad {x}" gives "Bad {y}".
          i = close + 1;
          filled = true;
          // If a name occurs twice in args, the first entry wins.
          break;
        }
      }
    }
    // Ordinary characters, unclosed braces and unknown placeholders all end here, and each pass
    // copies one character, so the loop always moves forward.
    if (!filled) out += templ[i++];
  }
  return out;
}

// Each alternative of Value has its own handler, so a new alternative stops this from compiling
// until its printed form is chosen. The digits of a big integer are already decimal text and are
// returned as stored.
std::string plain_form(const Value& value) {
  return std::visit(Overload{[](std::monostate) -> std::string { return "None"; },
                             [](bool b) -> std::string { return b ? "True" : "False"; },
                             [](std::int64_t i) { return vx::py::str_int(i); },
                             [](const BigInteger& b) { return b.digits; },
                             [](double d) { return vx::py::float_str(d); },
                             [](const std::string& s) { return s; }},
                    value);
}

std::string quoted_form(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return vx::py::repr(*s);
  return plain_form(value);
}

std::string_view token_kind_name(TokenKind kind) noexcept {
  switch (kind) {
    case TokenKind::STRING:
      return "STRING";
    case TokenKind::BRACKET:
      return "BRACKET";
    case TokenKind::NUMBER:
      return "NUMBER";
    case TokenKind::IDENT:
      return "IDENT";
    case TokenKind::OP:
      return "OP";
    case TokenKind::SYMBOL:
      return "SYMBOL";
    case TokenKind::EOF_:
      return "EOF";
  }
  // Reached only for a value outside the enumerators, since the switch covers each of them and has
  // no default.
  return "EOF";
}

// Out of line: the comparisons need Expr complete.
bool ListLiteral::operator==(const ListLiteral& o) const { return items == o.items; }
// Boxes compare the expressions they hold and not their addresses, so two trees built separately
// are equal when their contents are.
bool UnaryOp::operator==(const UnaryOp& o) const { return op == o.op && operand == o.operand; }
// Operands compare by position: a + b and b + a are different trees.
bool BinaryOp::operator==(const BinaryOp& o) const { return left == o.left && op == o.op && right == o.right; }
bool BetweenOp::operator==(const BetweenOp& o) const {
  return value == o.value && low == o.low && high == o.high;
}
bool InOp::operator==(const InOp& o) const { return value == o.value && items == o.items && negated == o.negated; }
bool IsNullOp::operator==(const IsNullOp& o) const { return value == o.value && negated == o.negated; }
bool CaseWhen::operator==(const CaseWhen& o) const { return condition == o.condition && expr == o.expr; }
// An absent ELSE equals only another absent ELSE. CASE with ELSE null holds a literal there and so
// differs from CASE without ELSE.
bool CaseExpr::operator==(const CaseExpr& o) const { return clauses == o.clauses && else_expr == o.else_expr; }
// The name is compared as written, so sum and SUM make unequal calls.
bool FuncCall::operator==(const FuncCall& o) const { return name == o.name && args == o.args; }
bool SortItem::operator==(const SortItem& o) const { return expr == o.expr && ascending == o.ascending; }
bool WindowSpec::operator==(const WindowSpec& o) const {
  return partition_by == o.partition_by && order_by == o.order_by && frame_start == o.frame_start &&
         frame_end == o.frame_end;
}
bool WindowExpr::operator==(const WindowExpr& o) const { return func == o.func && spec == o.spec; }

namespace {

// A box that was moved from holds no expression and is skipped. After the move the box still owns
// an Expr, but one whose own children are gone, so destroying it goes no deeper.
void take(ExprBox& box, std::vector<Expr>& out) {
  if (box.get()) out.push_back(std::move(*box));
}
void take(std::vector<Expr>& items, std::vector<Expr>& out) {
  for (Expr& e : items) out.push_back(std::move(e));
  items.clear();
}
void take(std::vector<SortItem>& items, std::vector<Expr>& out) {
  for (SortItem& s : items) take(s.expr, out);
}

// Moves the direct children of `e` to `out`, leaving `e` without children.
void take_children(Expr& e, std::vector<Expr>& out) {
  std::visit(Overload{
                 [](Literal&) {}, [](ColumnRef&) {}, [&](ListLiteral& n) { take(n.items, out); },
                 [&](UnaryOp& n) { take(n.operand, out); },
                 [&](BinaryOp& n) {
                   take(n.left, out);
                   take(n.right, out);
                 },
                 [&](BetweenOp& n) {
                   take(n.value, out);
                   take(n.low, out);
                   take(n.high, out);
                 },
                 [&](InOp& n) {
                   take(n.value, out);
                   take(n.items, out);
                 },
                 [&](IsNullOp& n) { take(n.value, out); },
                 [&](CaseExpr& n) {
                   for (CaseWhen& w : n.clauses) {
                     take(w.condition, out);
                     take(w.expr, out);
                   }
                   // A moved-from optional stays engaged around an empty box, so this test alone
                   // does not prove that an expression is there; take checks the box itself.
                   if (n.else_expr) take(*n.else_expr, out);
                 },
                 [&](FuncCall& n) { take(n.args, out); },
                 [&](WindowExpr& n) {
                   take(n.func.args, out);
                   take(n.spec.partition_by, out);
                   take(n.spec.order_by, out);
                 },
             },
             e.node);
}

bool is_leaf(const Expr& e) { return e.is<Literal>() || e.is<ColumnRef>(); }

}  // namespace

Expr::~Expr() {
  // Leaves have no children to release, and this early return also ends the destruction of the
  // emptied leaves left behind by moves.
  if (is_leaf(*this)) return;
  std::vector<Expr> pending;
  take_children(*this, pending);
  // For a + b + c the list starts as [a + b, c]. c is dropped, then a + b is popped and adds a and
  // b. Each e dies with its children already moved out, so its own destructor finds nothing to
  // take.
  while (!pending.empty()) {
    // The element is moved out before the pop because take_children appends to the same vector,
    // which may reallocate and would leave a reference into it dangling.
    Expr e = std::move(pending.back());
    pending.pop_back();
    if (!is_leaf(e)) take_children(e, pending);
  }
}

std::string debug_text(const FrameBound& b) {
  return "FrameBound(" + vx::py::repr(b.kind) + ", " + (b.value ? vx::py::str_int(*b.value) : "None") + ")";
}

std::string debug_text(const SortItem& item) {
  return "SortItem(" + debug_text(*item.expr) + ", " + flag(item.ascending) + ")";
}

std::string debug_text(const WindowSpec& s) {
  return "WindowSpec(" + list_text(s.partition_by) + ", " + list_text(s.order_by) + ", " +
         (s.frame_start ? debug_text(*s.frame_start) : "None") + ", " +
         (s.frame_end ? debug_text(*s.frame_end) : "None") + ")";
}

namespace {

// Shared by two branches of debug_text, since a window keeps its function as a bare FuncCall and
// not as an Expr.
std::string call_text(const FuncCall& f) { return "FuncCall(" + vx::py::repr(f.name) + ", " + list_text(f.args) + ")"; }

}  // namespace

// The nesting of the text shows how operators were grouped: a + 1 > 2 prints as
// BinaryOp(BinaryOp(a, '+', 1), '>', 2). Child boxes are dereferenced unchecked, so a moved-from
// tree must not be printed.
std::string debug_text(const Expr& expr) {
  return std::visit(
      Overload{
          [](const Literal& n) { return value_repr(n.value); },
          [](const ColumnRef& n) { return plain_identifier(n.name) ? n.name : "[" + n.name + "]"; },
          [](const ListLiteral& n) { return "ListLiteral(" + list_text(n.items) + ")"; },
          [](const UnaryOp& n) { return "UnaryOp(" + vx::py::repr(n.op) + ", " + debug_text(*n.operand) + ")"; },
          [](const BinaryOp& n) {
            return "BinaryOp(" + debug_text(*n.left) + ", " + vx::py::repr(n.op) + ", " + debug_text(*n.right) + ")";
          },
          [](const BetweenOp& n) {
            return "BetweenOp(" + debug_text(*n.value) + ", " + debug_text(*n.low) + ", " + debug_text(*n.high) + ")";
          },
          [](const InOp& n) {
            return "InOp(" + debug_text(*n.value) + ", " + list_text(n.items) + ", " + flag(n.negated) + ")";
          },
          [](const IsNullOp& n) { return "IsNullOp(" + debug_text(*n.value) + ", " + flag(n.negated) + ")"; },
          [](const CaseExpr& n) {
            std::string out = "CaseExpr([";
            for (std::size_t i = 0; i < n.clauses.size(); ++i) {
              if (i) out += ", ";
              out += "CaseWhen(" + debug_text(*n.clauses[i].condition) + ", " + debug_text(*n.clauses[i].expr) + ")";
            }
            // Without ELSE the last field is left out, so ELSE null (a None literal) stays visible.
            return out + "]" + (n.else_expr ? ", " + debug_text(**n.else_expr) : "") + ")";
          },
          [](const FuncCall& n) { return call_text(n); },
          [](const WindowExpr& n) { return "WindowExpr(" + call_text(n.func) + ", " + debug_text(n.spec) + ")"; },
      },
      expr.node);
}

std::string debug_text(const MetricStmt& m) {
  return "MetricStmt(" + vx::py::repr(m.name) + ", " + debug_text(m.expr) + ")";
}

std::string debug_text(const Statement& stmt) {
  return std::visit(
      Overload{
          [](const ColumnStmt& s) { return "ColumnStmt(" + vx::py::repr(s.target) + ", " + debug_text(s.expr) + ")"; },
          [](const FilterStmt& s) { return "FilterStmt(" + debug_text(s.condition) + ")"; },
          [](const SortStmt& s) { return "SortStmt(" + list_text(s.items) + ")"; },
          [](const DropStmt& s) { return "DropStmt(" + names_text(s.columns) + ")"; },
          [](const KeepStmt& s) { return "KeepStmt(" + names_text(s.columns) + ")"; },
          [](const GroupStmt& s) { return "GroupStmt(" + list_text(s.keys) + ", " + list_text(s.metrics) + ")"; },
      },
      stmt);
}

std::string debug_text(const Program& program) { return "Program(" + list_text(program.statements) + ")"; }

// The kind prints bare and the value as a literal, so an end token at offset 7 reads Token(EOF,
// None, 7).
std::string debug_text(const Token& t) {
  return "Token(" + std::string(token_kind_name(t.kind)) + ", " + value_repr(t.value) + ", " + vx::py::str_int(t.pos) +
         ")";
}

}  // namespace vx::transform
