// The name Python gives the type of a value as json.loads hands it over: what error texts and
// diagnostics print ("NoneType", "bool", "int", "float", "str", "list", "dict").
#pragma once

#include "platform/json/json.h"

namespace vx::py {

const char* type_name(const vx::json::Json& value) noexcept;

}  // namespace vx::py
