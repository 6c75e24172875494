// The two-operand operators of the transformation language over whole columns and single
// values, and arithmetic negation.
#pragma once

#include "data/transform/dsl_value.h"

#include <optional>
#include <string_view>

namespace vx::transform {

// One operator: "+", "-", "*", "/", "%", "=", "!=", ">", "<", ">=", "<=", "and", "or".
// Equality with a text operand on either side compares trimmed, lower-cased text forms;
// text and general-values columns are read as numbers before arithmetic. A column result
// has one value per row of `df`; two single values give a single value (a truth-value
// column for "=" / "!=" as text and for "and" / "or"). Fails with "Unsupported operator: "
// + op, or with the operation's own TypeError / ValueError / ZeroDivisionError text.
EvalValue _binary_op(const Frame& df, const EvalValue& left, std::string_view op, const EvalValue& right);

// Equality as text: a truth-value column over the rows of `df`, or nothing when `op` is
// not "=" / "!=" or neither operand is a text operand.
std::optional<Column> _maybe_string_compare(const Frame& df, const EvalValue& left, const EvalValue& right,
                                            std::string_view op);

// Unary minus: numbers negated (missing stays missing), flag columns inverted as the frame
// library does; texts, nulls and date-times fail.
EvalValue negate(const EvalValue& value);

// Row-by-row AND of two truth values (columns or single flags), a single flag when both are
// single.
EvalValue logical_and(const EvalValue& a, const EvalValue& b);

}  // namespace vx::transform
