// The server settings of the running process.
#include "app/server/settings.h"

#include "app/foundation/directories.h"
#include "app/foundation/instance_secrets.h"
#include "platform/os/files.h"

namespace vx::server {

ServerSettings settings_from_process() {
  const foundation::Directories& d = foundation::directories();
  ServerSettings s;
  s.base_dir = d.BASE_DIR;
  s.resource_dir = d.RESOURCE_DIR;
  s.is_production = d.IS_PRODUCTION;
  s.session_secret = foundation::session_secret();
  s.origins = origin_policy_from(os::getenv("VEXORANT_ALLOWED_ORIGINS"));
  return s;
}

}  // namespace vx::server
