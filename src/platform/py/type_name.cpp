// Python type names of JSON values.
#include "platform/py/type_name.h"

namespace vx::py {

const char* type_name(const vx::json::Json& value) noexcept {
  using vt = vx::json::Json::value_t;
  switch (value.type()) {
    case vt::null: return "NoneType";
    case vt::boolean: return "bool";
    case vt::number_integer:
    case vt::number_unsigned: return "int";
    case vt::number_float: return "float";
    case vt::string: return "str";
    case vt::array: return "list";
    case vt::object: return "dict";
    default: return "bytes";  // binary values, the only other kind the JSON type holds
  }
}

}  // namespace vx::py
