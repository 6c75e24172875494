// Loading of the release record.
#include "app/server/version.h"

#include "app/foundation/config_read_cache.h"
#include "platform/log/setup.h"

#include <system_error>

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
  const std::filesystem::path path = resource_dir / "static" / "version.json";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return fallback_version();
  try {
    // Read on every page: the parse is kept while the file is unchanged.
    return *foundation::config_read_cache().read(path.string());
  } catch (const std::exception& e) {
    vx::log::print(std::string("Version file load error: ") + e.what());
    return fallback_version();
  }
}

}  // namespace vx::server
