// Reading one whole file as strict UTF-8 text holding one JSON document.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::foundation {

// Throws std::exception with the failure's description when the file cannot be read, is not
// valid UTF-8 or is not one JSON document.
json::Json read_json_file(const std::string& path);

}  // namespace vx::foundation
