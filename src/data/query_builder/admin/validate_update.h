// The column rules of the query change check (validate_update.cpp).
#pragma once

#include "platform/json/json.h"

#include <set>
#include <string>

namespace vx::query_builder::admin {

// Blanks, "-" and "." to "_", lower case, then trimmed; absent, null, false, zero and empty
// values give "".
std::string _normalize_step_column_name(const vx::json::Json& name);
// The identifier-shaped words of a formula ([A-Za-z_][A-Za-z0-9_]*), normalised, without the
// twelve reserved words.
std::set<std::string> _extract_formula_column_refs(const vx::json::Json& formula);
// The source columns a step list reads: calc formulas, "col", keys ending in "_column" (and
// "column", "source_column", "target_column"), also one level inside "plugin_params".
std::set<std::string> _extract_required_source_columns(const vx::json::Json& steps);

}  // namespace vx::query_builder::admin
