// Expression evaluation of the transformation language: one node of the syntax tree on a
// data frame, over whole columns.
#pragma once

#include "data/transform/dsl_ast.h"
#include "data/transform/dsl_value.h"

#include <string>
#include <string_view>

namespace vx::transform {

// A single value, a list (list literals) or a column over the rows of `df`. Fails with the
// language's messages ("Unknown column: x", "IN list cannot contain row-wise expressions",
// ...) or passes the failure of a sub-expression on unchanged. `df` is only read.
EvalValue evaluate_expr(const Frame& df, const Expr& expr);

// The name of the column of `df` that `name` (as written, brackets removed) means: the exact
// trimmed name first, then the first column whose normalised name matches. Fails with
// "Unknown column: " + name as passed.
std::string _resolve_column(const Frame& df, std::string_view name);

// Scalar functions (dsl_functions.cpp) and window calls (dsl_window.cpp).
EvalValue _evaluate_scalar_function(const Frame& df, const FuncCall& func);
EvalValue _evaluate_window_expr(const Frame& df, const WindowExpr& expr);

}  // namespace vx::transform
