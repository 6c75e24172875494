// What the server part of start-up needs to know of the installation, settled before the web
// application object is made.
#pragma once

#include "app/server/origin_check.h"

#include <filesystem>
#include <string>

namespace vx::server {

struct ServerSettings {
  std::filesystem::path base_dir;
  std::filesystem::path resource_dir;
  bool is_production = false;
  std::string session_secret;  // signs the session cookies
  OriginPolicy origins;
};

// From the foundation's process-wide directories, the installation's session secret and
// VEXORANT_ALLOWED_ORIGINS (after foundation::init and foundation::init_secrets).
ServerSettings settings_from_process();

}  // namespace vx::server
