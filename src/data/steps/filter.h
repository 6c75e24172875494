// The filter step: one condition on one column, evaluated on the typed values.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <optional>
#include <string>
#include <variant>

namespace vx::steps {

// The canonical operator of an `op` through the alias table ("gte" -> ">="); any other text
// unchanged; nullopt for an op that is no text.
std::optional<std::string> canonical_operator(const vx::json::Json& op);

// How a comparison value stands in the condition: a number (integer or real) or a quoted text.
using Literal = std::variant<std::int64_t, double, std::string>;
Literal escape_val(const vx::json::Json& value);

// The frame's rows that satisfy the step's condition (`params` holds col, op, val).
frame::Frame filter_step(const frame::Frame& df, const vx::json::Json& params);

}  // namespace vx::steps
