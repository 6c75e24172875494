// Expression evaluation (see dsl_eval.h).
#include "data/transform/dsl_eval.h"

#include "data/transform/dsl_gather.h"
#include "data/transform/dsl_lexer.h"
#include "data/transform/dsl_operators.h"
#include "data/transform/dsl_util.h"
#include "platform/py/errors.h"
#include "platform/py/str_methods.h"

#include <cmath>
#include <cstdlib>

namespace vx::transform {

namespace {

// Evaluates an expression tree against a frame and gives either a single value or a column with
// one entry per row. evaluate_expr loops over chains of binary operators and hands other nodes to
// evaluate_node, which calls back for their children. IN and CASE have helpers of their own that
// build a column row by row. The frame is only read, and unknown columns or row-wise items inside
// lists end the evaluation with a ValueError.
Scalar literal_value(const Value& v) {
  return std::visit(Overload{[](std::monostate) { return Scalar::null(); },
                             [](bool b) { return Scalar::of_bool(b); },
                             [](std::int64_t i) { return Scalar::of_int(i); },
                             // Integers beyond 64 bits are carried as real numbers.
                             [](const BigInteger& b) { return Scalar::of_float(std::strtod(b.digits.c_str(), nullptr)); },
                             [](double d) { return Scalar::of_float(d); },
                             [](const std::string& s) { return Scalar::of_string(s); }},
                    v);
}

// Python equality of two present values as IN compares them: numbers (and flags) by value,
// texts with texts, lists with lists.
bool same_value(const Scalar& a, const Scalar& b) {
  // Flags count as numbers here, as in Python, where True == 1.
  const auto number = [](const Scalar& s) {
    return s.kind() == K::int64 || s.kind() == K::float64 || s.kind() == K::boolean;
  };
  if (number(a) && number(b)) {
    // Two whole numbers are compared as integers because a double cannot tell 9007199254740993
    // from 9007199254740992.
    if (a.kind() != K::float64 && b.kind() != K::float64) {
      const auto iv = [](const Scalar& s) { return s.kind() == K::boolean ? std::int64_t{s.as_bool()} : s.as_int(); };
      return iv(a) == iv(b);
    }
    return a.to_double() == b.to_double();
  }
  // At most one side is a number from here on, so a text never equals a number, even "1" and 1.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case K::string:
      return a.as_string() == b.as_string();
    case K::datetime:
      return a.as_datetime() == b.as_datetime();
    case K::object:
      return a.as_object() == b.as_object();
    default:
      return false;
  }
}

// Gives a plain true or false for each row, never a null. The kind of the left side picks one of
// three ways to match: as normalized text, as numbers, or value by value through same_value.
Column in_list(const Frame& df, const InOp& node) {
  const EvalValue value = evaluate_expr(df, *node.value);
  std::vector<EvalValue> entries;
  entries.reserve(node.items.size());
  for (const Expr& item : node.items) {
    if (const auto* lit = item.get_if<Literal>()) {
      entries.emplace_back(literal_value(lit->value));
    } else {
      entries.push_back(evaluate_expr(df, item));
    }
  }
  // The code below reads each entry with single(), so columns have to be ruled out first.
  for (const EvalValue& e : entries)
    if (is_column(e)) throw vx::py::ValueError("IN list cannot contain row-wise expressions");

  const std::size_t n = df.num_rows();
  const EvalValue series = _ensure_series(df, value);
  const Column& col = column_of(series);
  std::vector<std::uint8_t> out(n, 0);
  bool list_has_missing = false;
  // A missing row matches exactly when the list has a missing entry: x in (1, null) is true where
  // x is null, x in (1) is false there.
  for (const EvalValue& e : entries) list_has_missing = list_has_missing || single(e).is_missing();

  if (is_text_operand(series)) {
    std::vector<std::string> texts;
    // Present entries of whatever kind are turned into text and normalized, so a number in the
    // list can match a text column by its written form.
    for (const EvalValue& e : entries)
      if (!single(e).is_missing()) texts.push_back(normalize_text(text_form(single(e))));
    const Column rows = _normalize_text_operand(df, series);
    for (std::size_t i = 0; i < n; ++i) {
      if (rows.is_null(i)) {
        out[i] = list_has_missing;
        continue;
      }
      const std::string_view t = rows.str(i);
      for (const std::string& x : texts)
        if (x == t) {
          out[i] = 1;
          break;
        }
    }
  } else if (col.type() == Type::int64 || col.type() == Type::float64 || col.type() == Type::boolean) {
    // Numbers against the number entries; texts and other kinds never match.
    std::vector<double> reals;
    // Whole and real entries are kept apart so that an integer column meets integer entries
    // without rounding. Real entries still match by value: 2 is found in (2.0). Flags join the
    // integers as 0 or 1.
    std::vector<std::int64_t> ints;
    for (const EvalValue& e : entries) {
      const Scalar& s = single(e);
      if (s.kind() == K::int64) ints.push_back(s.as_int());
      if (s.kind() == K::boolean) ints.push_back(s.as_bool());
      if (s.kind() == K::float64 && !std::isnan(s.as_float())) reals.push_back(s.as_float());
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (col.is_null(i)) {
        out[i] = list_has_missing;
        continue;
      }
      if (col.type() == Type::float64) {
        const double v = col.floats()[i];
        for (double r : reals) out[i] |= v == r;
        for (std::int64_t k : ints) out[i] |= v == static_cast<double>(k);
      } else {
        const std::int64_t v = col.type() == Type::int64 ? col.ints()[i] : col.bools()[i];
        for (std::int64_t k : ints) out[i] |= v == k;
        for (double r : reals) out[i] |= static_cast<double>(v) == r;
      }
    }
  } else {
    // For the remaining column types entries are not converted, so one of another kind than the
    // row's value does not match.
    for (std::size_t i = 0; i < n; ++i) {
      const Scalar v = col.at(i);
      if (v.is_missing()) {
        out[i] = list_has_missing;
        continue;
      }
      for (const EvalValue& e : entries)
        if (!single(e).is_missing() && same_value(v, single(e))) {
          out[i] = 1;
          break;
        }
    }
  }
  // The flip comes last and covers missing rows too: null not in (1) is true and null not in (1,
  // null) is false, where SQL would give unknown for both.
  if (node.negated)
    for (auto& b : out) b = !b;
  return Column::boolean(std::move(out));
}

// The first true clause wins for each row. With x = 5, 15, 25 and WHEN x > 20 THEN 'a' WHEN x > 10
// THEN 'b' ELSE 'c', the rows get c, b, a: 25 also meets the second condition but is already
// matched.
Column case_expr(const Frame& df, const CaseExpr& node) {
  const std::size_t n = df.num_rows();
  ValueGather result(n);
  std::vector<std::uint8_t> matched(n, 0);
  for (const CaseWhen& clause : node.clauses) {
    // Conditions are evaluated over the whole frame for each clause, even once all rows are
    // matched, so an error in a late condition still surfaces.
    const std::vector<std::uint8_t> cond = truth_mask(df, evaluate_expr(df, *clause.condition));
    bool any = false;
    for (std::size_t i = 0; i < n && !any; ++i) any = cond[i] && !matched[i];
    if (!any) continue;  // a THEN that no row takes is not evaluated
    const int source = result.add(evaluate_expr(df, *clause.expr));
    for (std::size_t i = 0; i < n; ++i)
      if (cond[i] && !matched[i]) {
        result.set(i, source);
        matched[i] = 1;
      }
  }
  if (node.else_expr) {
    // Unlike a THEN, the ELSE is evaluated even when no row needs it. Without an ELSE, unmatched
    // rows are never assigned a source.
    const int source = result.add(evaluate_expr(df, **node.else_expr));
    for (std::size_t i = 0; i < n; ++i)
      if (!matched[i]) result.set(i, source);
  }
  return result.build();
}

// Must not be given a BinaryOp: that branch exists because the visit needs a handler for each
// class, and it returns an empty value without computing anything.
EvalValue evaluate_node(const Frame& df, const Expr& expr) {
  return std::visit(
      Overload{
          [&](const Literal& n) -> EvalValue { return literal_value(n.value); },
          [&](const ColumnRef& n) -> EvalValue {
            const std::string name = _resolve_column(df, n.name);
            // The result of find is dereferenced unchecked because _resolve_column returns a name
            // taken from this frame or throws.
            return df.column_ptr(*df.find(name));
          },
          [&](const ListLiteral& n) -> EvalValue {
            Json items = Json::array();
            for (const Expr& item : n.items) {
              const EvalValue v = evaluate_expr(df, item);
              if (is_column(v)) throw vx::py::ValueError("List literals cannot contain row-wise expressions");
              items.push_back(to_json(single(v)));
            }
            // The whole list becomes one value, so a list literal counts as a single value and not
            // as a column.
            return Scalar::of_json(items);
          },
          [&](const UnaryOp& n) -> EvalValue {
            const EvalValue operand = evaluate_expr(df, *n.operand);
            if (n.op == "-") return negate(operand);
            if (n.op == "not") {
              // The operand is reduced to one truth byte per row, so the result is a column even
              // when the operand is a constant.
              std::vector<std::uint8_t> t = truth_mask(df, operand);
              for (auto& b : t) b = !b;
              return Column::boolean(std::move(t));
            }
            throw vx::py::ValueError("Unsupported unary operator: " + n.op);
          },
          [&](const BinaryOp&) -> EvalValue { return Scalar(); },  // evaluate_expr walks these
          [&](const BetweenOp& n) -> EvalValue {
            // The tested value is evaluated once and used in both comparisons. Both ends are
            // included, and numeric bounds in the wrong order, such as 10 and 5, match no row.
            const EvalValue v = evaluate_expr(df, *n.value);
            const EvalValue low = evaluate_expr(df, *n.low);
            const EvalValue high = evaluate_expr(df, *n.high);
            return logical_and(_binary_op(df, v, ">=", low), _binary_op(df, v, "<=", high));
          },
          [&](const InOp& n) -> EvalValue { return in_list(df, n); },
          [&](const IsNullOp& n) -> EvalValue {
            const EvalValue v = evaluate_expr(df, *n.value);
            // Declared before the reference because c may refer to it, so it has to live as long
            // as c is read.
            Column scratch;
            const Column& c = ensure_series_ref(df, v, scratch);
            std::vector<std::uint8_t> out = c.null_mask();
            if (n.negated)
              for (auto& b : out) b = !b;
            return Column::boolean(std::move(out));
          },
          [&](const CaseExpr& n) -> EvalValue { return case_expr(df, n); },
          [&](const FuncCall& n) -> EvalValue { return _evaluate_scalar_function(df, n); },
          [&](const WindowExpr& n) -> EvalValue { return _evaluate_window_expr(df, n); },
      },
      expr.node);
}

}  // namespace

EvalValue evaluate_expr(const Frame& df, const Expr& expr) {
  const auto* top = expr.get_if<BinaryOp>();
  if (!top) return evaluate_node(df, expr);
  // Operator chains nest to the left ("a + b + c" is (a + b) + c) and may be long: walk the
  // left spine instead of recursing down it. Left before right, as the recursion would.
  std::vector<const BinaryOp*> spine;
  const Expr* leftmost = &expr;
  while (const auto* b = leftmost->get_if<BinaryOp>()) {
    spine.push_back(b);
    leftmost = b->left.get();
  }
  EvalValue acc = evaluate_node(df, *leftmost);
  // For a - b + c the spine holds + and then -, with a as leftmost. Going backwards computes a - b
  // first and then adds c.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    // The right side is evaluated for every operator, and and or included, so a false left side
    // does not hide an error on the right. Only nesting on the right adds call depth.
    const EvalValue right = evaluate_expr(df, *(*it)->right);
    acc = _binary_op(df, acc, (*it)->op, right);
  }
  return acc;
}

std::string _resolve_column(const Frame& df, std::string_view name) {
  const std::string target = vx::py::strip(name);
  // An exact match goes first, so a column stays reachable by its own name even when another one
  // normalizes to the same form.
  if (df.has_column(target)) return target;
  const std::string wanted = _normalize_name(target);
  // If several columns normalize alike, the first in frame order is taken.
  for (const std::string& c : df.columns())
    if (_normalize_name(c) == wanted) return c;
  throw vx::py::ValueError("Unknown column: " + std::string(name));
}

}  // namespace vx::transform
