// Makes the PostgreSQL client libraries that a Windows installation carries under
// static/db_drivers findable, by putting their folder in front of PATH. Elsewhere nothing changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::foundation {

// The operating system's name as the platform reports it ("Linux", "Windows", "Darwin").
std::string platform_system_name();

// The new PATH for `app_root` on the system `os_name` (any letter case), given the current PATH
// (nullopt when unset, taken as empty); nullopt when PATH is to stay as it is. Looks at the
// driver folder of the system and, on Windows only, its non-empty "postgresql" folder.
std::optional<std::string> driver_search_path(const std::string& app_root, std::string_view os_name,
                                              const std::optional<std::string>& current_path);

// Applies driver_search_path to the process's PATH. Called once per process, at start-up.
void setup_drivers(const std::string& app_root);
void setup_drivers(const std::string& app_root, std::string_view os_name);

}  // namespace vx::foundation
