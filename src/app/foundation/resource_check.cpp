// The start-up check of the resource directory.
#include "app/foundation/resource_check.h"

#include "app/foundation/path_text.h"

#include <filesystem>
#include <system_error>

namespace vx::foundation {

// Looks for the templates folder alone and returns the text for a failed check; printing it and
// stopping are left to the caller.
std::optional<std::string> missing_resources_message(const Directories& dirs) {
  const std::string templates = join_path(dirs.RESOURCE_DIR, "templates");
  std::error_code ec;
  // With the error code this call does not throw: a path that cannot be examined also leads to the
  // message.
  if (std::filesystem::is_directory(templates, ec)) return std::nullopt;
  const std::string origin = dirs.RESOURCE_DIR_OVERRIDE.empty()
                                 ? "the folder of the executable; VEXORANT_RESOURCE_DIR is not set"
                                 : "from VEXORANT_RESOURCE_DIR";
  return "The templates folder was not found. Looked in: " + templates + " (" + origin +
         "). Set VEXORANT_RESOURCE_DIR to the folder that holds templates, static and languages.";
}

}  // namespace vx::foundation
