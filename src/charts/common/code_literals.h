// Literal fragments of chart code text: a quoted string and an aggregation call.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::charts {

using Json = vx::json::Json;

// The text form of `value` as one JSON string literal: quote and backslash escaped, \n \r \t
// \b \f short, other control characters as \u00xx, everything else (non-ASCII letters too)
// as it is. Never fails (ill-formed UTF-8 reads as U+FFFD).
std::string q(const Json& value);

// ".sum()" for "sum"/"total", ".min()", ".max()", ".count()", ".nunique()" for
// "nunique"/"distinct_count"/"distinct", ".mean()" for anything else; the name is trimmed and
// lower-cased and compared whole.
std::string agg_expr(const Json& agg);

}  // namespace vx::charts
