// Running transformation-language scripts on a data frame: column, filter, sort by, drop,
// keep and group by statements on a private copy of the frame.
#pragma once

#include "data/transform/dsl_ast.h"
#include "platform/frame/frame.h"
#include "platform/frame/group_by.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vx::transform {

// A script that parsed but failed while it ran: "DSL runtime error: <cause>", the failure
// attached as the nested exception.
class DSLRuntimeError : public vx::py::ValueError {
 public:
  explicit DSLRuntimeError(std::string failure)
      : vx::py::ValueError("DSL runtime error: " + failure), cause(std::move(failure)) {}
  std::string cause;
};

// The script's result; `df` is not changed and the result's rows are labelled 0..n-1.
// Value errors: "DSL script cannot be empty" for an absent or blank script,
// "DSL parse error: <message>" and "DSL runtime error: <message>" (a DSLRuntimeError) with the
// failure attached as the nested exception (std::rethrow_if_nested).
vx::frame::Frame execute_dsl(const vx::frame::Frame& df, std::optional<std::string_view> script);

// The statements of a parsed program on a copy of `df`.
vx::frame::Frame execute_program(const vx::frame::Frame& df, const Program& program);

// Output name of a group key: a column's normalised name, a call's name with its arguments'
// labels ("concat_city_arg_2_region"), a window call's function name; `fallback` otherwise.
std::string _expr_label(const Expr& expr, const std::string& fallback);

// One metric of a group statement: one value per group of `groups`, computed from `source`
// (the grouping source, which receives the metric's temporary column).
vx::frame::Column _evaluate_metric(vx::frame::Frame& source, const vx::frame::GroupBy& groups, const Expr& expr);

}  // namespace vx::transform
