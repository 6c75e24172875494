// The start of the walks' preparing tools: the foundation of an installation on a base
// directory (its configuration, store and secrets), as the server would find it.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/instance_secrets.h"
#include "platform/os/files.h"

#include <string>

inline void init_installation(const char* base_dir) {
  vx::foundation::StartupInputs in;
  in.vexorant_env = "production";
  in.vexorant_base_dir = base_dir;
  in.vexorant_resource_dir = std::string(VX_SOURCE_DIR) + "/resources";
  in.executable = vx::os::executable_path().string();
  in.working_dir = "/";
  vx::foundation::init(in, [](const std::string&) {});
  vx::foundation::init_secrets();
}
