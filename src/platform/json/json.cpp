// The written form of configuration files, in terms of the Python-compatible writer.
#include "platform/json/json.h"

namespace vx::json {

std::string dumps_config(const Json& value) {
  DumpOptions options;
  options.indent = 2;
  options.ensure_ascii = false;
  // Stored files are strict JSON: a number that has no JSON form is kept as null.
  options.non_finite_as_null = true;
#ifdef _WIN32
  options.newline = "\r\n";
#endif
  return dumps(value, options);
}

}  // namespace vx::json
