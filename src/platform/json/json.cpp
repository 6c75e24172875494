// Temporary stand-in: replaced by the Python-compatible reader and writer.
#include "platform/json/json.h"

namespace vx::json {
Json loads(std::string_view text) {
  try { return Json::parse(text); } catch (const std::exception& e) { throw ParseError(e.what()); }
}
std::string dumps(const Json& value, const DumpOptions& options) {
  return value.dump(options.indent.value_or(-1));
}
std::string dumps_config(const Json& value) { return value.dump(2); }
std::string float_repr(double value) { return Json(value).dump(); }
}  // namespace vx::json
