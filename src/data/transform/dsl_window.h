// Window frames of the transformation language. The window calls themselves are evaluated by
// _evaluate_window_expr (dsl_eval.h).
#pragma once

#include "data/transform/dsl_ast.h"

namespace vx::transform {

// No frame, or ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW.
bool _frame_is_running(const WindowSpec& spec);
// ROWS BETWEEN N PRECEDING AND CURRENT ROW.
bool _frame_is_rolling_preceding(const WindowSpec& spec);

}  // namespace vx::transform
