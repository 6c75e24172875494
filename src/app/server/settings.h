// What the server part of start-up needs to know of the installation, settled before the web
// application object is made.
#pragma once

#include "app/server/origin_check.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::server {

struct ServerSettings {
  std::filesystem::path base_dir;
  std::filesystem::path resource_dir;
  bool is_production = false;
  std::string session_secret;  // signs the session cookies
  OriginPolicy origins;
  // Reverse proxies whose X-Forwarded-For names the client (VEXORANT_TRUSTED_PROXIES, their
  // addresses comma-separated). None: the header is not believed for the sign-in throttle or the
  // connection cap.
  std::vector<std::string> trusted_proxies;
  // The server is reached over HTTPS (VEXORANT_HTTPS): the session cookie is marked Secure.
  bool https = false;
  // Largest data-file upload (VEXORANT_MAX_UPLOAD_MB, in MiB).
  std::uint64_t max_upload_bytes = std::uint64_t(1024) << 20;
  // Connections one client address may hold open (VEXORANT_MAX_CONNECTIONS_PER_ADDRESS; 0: none).
  std::size_t max_connections_per_address = 128;
};

// From the foundation's process-wide directories, the installation's session secret and the
// settings above (after foundation::init and foundation::init_secrets).
ServerSettings settings_from_process();

// The settings' texts as the process reads them: a number of MiB or connections (nullopt for
// an absent or unreadable text, so the default applies), a switch ("1", "true", "yes", "on").
std::optional<std::uint64_t> whole_number_setting(const std::optional<std::string>& text);
bool switch_setting(const std::optional<std::string>& text);
std::vector<std::string> list_setting(const std::optional<std::string>& text);

}  // namespace vx::server
