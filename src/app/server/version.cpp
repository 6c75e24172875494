// Loading of the release record.
#include "app/server/version.h"

#include "app/foundation/config_read_cache.h"
#include "platform/log/setup.h"

#include <optional>
#include <string>

namespace vx::server {

using vx::json::Json;

Json fallback_version() {
  return Json{{"current_version", "2.0.0"},
              {"changelog",
               Json::array({Json{{"version", "2.0.0"},
                                 {"release_date", "2026-03-24"},
                                 {"type", "major"},
                                 {"changes", Json::array({"Version file missing: fallback release information loaded."})}}})}};
}

Json load_version(const std::filesystem::path& resource_dir) {
  const std::string path = (resource_dir / "static" / "version.json").string();
  // Read on every page: its identity, taken at most once a second, tells whether the file is
  // there and whether the kept parse still holds.
  const std::optional<foundation::FileIdentity> seen = foundation::request_file_identity(path);
  if (!seen) return fallback_version();
  try {
    return *foundation::config_read_cache().read(path, *seen);
  } catch (const std::exception& e) {
    vx::log::print(std::string("Version file load error: ") + e.what());
    return fallback_version();
  }
}

}  // namespace vx::server
