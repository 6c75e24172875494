// The JSON objects written anywhere in a model's text: prose, code fences, a list cut off in
// the middle.
#pragma once

#include "platform/json/json.h"

#include <string_view>
#include <vector>

namespace vx::charts::code {

using vx::json::Json;

// Every complete top-level object of the text that parses, in the order of their closing
// braces; raw control characters inside strings are accepted. The brace depth never drops
// below 0 and a backslash escapes only inside strings, so stray "}" or "\" in the prose do not
// hide the objects after them.
std::vector<Json> extract_valid_json_objects(std::string_view text);

// json.loads with control characters allowed inside strings (Python's strict=False).
// Throws vx::json::ParseError as loads does.
Json loads_lenient(std::string_view text);

}  // namespace vx::charts::code
