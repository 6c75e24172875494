// The playground's own record of what was asked and how it was answered: one JSON object per
// line in logs/playground_interactions.log, apart from the application log. Writing a line
// never disturbs the answer being streamed.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::playground {

// {"ts": UTC "%Y-%m-%dT%H:%M:%SZ", "event": event, then the fields in their order}, non-ASCII
// as is, ", " and ": " separators. Any failure loses the line silently.
void _log_pg_interaction(const std::string& event, const vx::json::Json& fields);

}  // namespace vx::playground
