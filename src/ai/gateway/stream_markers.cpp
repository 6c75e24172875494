// Chat stream markers.
#include "ai/gateway/stream_markers.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/percent.h"

namespace vx::ai {
namespace {

// Builds the marker lines and the chart specification block that travel inside a streamed answer,
// with the status and error markers as fixed-type calls of the general one.
std::string text_of(const Json& value) {
  if (value.is_null()) return "";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

}  // namespace

std::string _stream_text_marker(const Json& marker_type, const Json& message) {
  // The type " status " with the message "a b" gives "<!-- VEXORANT_STATUS:a%20b -->" and a line
  // feed.
  return "<!-- VEXORANT_" + py::upper(py::strip(text_of(marker_type))) + ":" +
         vx::text::percent_encode(text_of(message), "") + " -->\n";
}

std::string _stream_status_marker(const Json& message) { return _stream_text_marker("STATUS", message); }
std::string _stream_error_marker(const Json& message) { return _stream_text_marker("ERROR", message); }

std::string _stream_metric_spec_block(const Json& metric_spec) {
  json::DumpOptions compact;
  // {"a": 1, "b": 2} is written as {"a":1,"b":2}, directly between the start and end words,
  // without percent-encoding.
  compact.item_separator = ",";
  compact.key_separator = ":";
  compact.ensure_ascii = false;
  return "\n\n<!-- METRIC_SPEC_START " + json::dumps(metric_spec, compact) + " METRIC_SPEC_END -->";
}

}  // namespace vx::ai
