// The release record of the installation: static/version.json of the resource directory, read
// afresh on every call so that a new file shows without a restart.
#pragma once

#include "platform/json/json.h"

#include <filesystem>

namespace vx::server {

// The record kept when version.json is missing or unreadable (a fresh copy each call).
vx::json::Json fallback_version();

// The parsed content of RESOURCE_DIR/static/version.json, unchanged, or the fallback record. A
// file that cannot be read or parsed prints "Version file load error: <reason>". Never throws.
vx::json::Json load_version(const std::filesystem::path& resource_dir);

}  // namespace vx::server
