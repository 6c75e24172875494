// How much request body each endpoint of the main application takes, and which ones stream their
// uploaded files to disk: sign-in and small forms a few KB, administration forms a little more,
// every other JSON or form endpoint the framework's default of a few MB, uploads up to the
// installation's upload limit.
#pragma once

#include "app/server/settings.h"
#include "platform/web/app.h"

#include <cstddef>

namespace vx::server {

inline constexpr std::size_t kSmallFormBytes = 16 * 1024;
inline constexpr std::size_t kAdminFormBytes = 256 * 1024;
inline constexpr std::size_t kDefaultBodyBytes = std::size_t(16) << 20;
inline constexpr std::size_t kLogoBytes = std::size_t(10) << 20;

// Sets the limits on `app` (before serving).
void set_request_limits(web::App& app, const ServerSettings& settings);

}  // namespace vx::server
