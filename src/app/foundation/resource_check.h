// The start-up check of the resource directory: a server without its templates would answer
// 500 on every page, so start-up stops instead and says where it looked.
#pragma once

#include "app/foundation/directories.h"

#include <optional>
#include <string>

namespace vx::foundation {

// Nullopt when RESOURCE_DIR holds a "templates" folder; otherwise the message naming the
// folders looked in (and where each came from) and the setting VEXORANT_RESOURCE_DIR.
std::optional<std::string> missing_resources_message(const Directories& dirs);

}  // namespace vx::foundation
