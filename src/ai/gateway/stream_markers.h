// The in-band items of a streamed chat answer: marker lines "<!-- VEXORANT_<TYPE>:<message> -->"
// with the message percent-encoded (RFC 3986, nothing kept but letters, digits and "-._~", so a
// message never holds a line feed, ":" or "-->"), and the trailing chart specification block.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::ai {

using vx::json::Json;

// Null stands for a missing value; any other value is taken in its text form.
std::string _stream_text_marker(const Json& marker_type, const Json& message);
std::string _stream_status_marker(const Json& message);
std::string _stream_error_marker(const Json& message);

// "\n\n<!-- METRIC_SPEC_START " + compact JSON (non-ASCII as is) + " METRIC_SPEC_END -->".
std::string _stream_metric_spec_block(const Json& metric_spec);

}  // namespace vx::ai
