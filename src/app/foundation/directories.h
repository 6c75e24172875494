// Where the process keeps its files: the environment name and the base, resource,
// configuration and defaults directories, settled once at start-up and only read afterwards.
#pragma once

#include "app/foundation/print_sink.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::foundation {

// Everything the resolution depends on. Kept apart from the process so that the resolution is a
// pure function of it.
struct StartupInputs {
  std::optional<std::string> vexorant_env;           // VEXORANT_ENV; nullopt when not set
  std::optional<std::string> vexorant_base_dir;      // VEXORANT_BASE_DIR
  std::optional<std::string> vexorant_resource_dir;  // VEXORANT_RESOURCE_DIR
  std::string executable;                            // path of the running executable
  std::string working_dir;                           // relative paths are made absolute against it
};

// The inputs of the running process.
StartupInputs startup_inputs_from_process();

struct Directories {
  std::string APP_ENV;
  bool IS_PRODUCTION = false;
  std::string BASE_DIR_OVERRIDE;
  std::string RESOURCE_DIR_OVERRIDE;
  std::string BASE_DIR;
  // This program is always an installed build, never a run from a source tree.
  bool is_compiled = true;
  std::string RESOURCE_DIR;
  std::string CONFIG_DIR;
  std::string DEFAULTS_DIR;
};

// The environment name: trimmed and lower-cased, "development" when the variable is not set.
std::string app_env_from(const std::optional<std::string>& vexorant_env);

// The base directory: the override made absolute; else the parent of an executable directory
// named "bin"; else the nearest of the executable's directory and three directories above it that
// holds a root marker (the parent of that one when it is named "bin"); else the executable's
// directory.
std::string get_actual_base_dir(std::string_view base_dir_override, const StartupInputs& in);

// All values, in their order; prints the BASE_DIR and RESOURCE_DIR lines outside production.
Directories resolve_directories(const StartupInputs& in, const PrintSink& print);

// Settles the process-wide values once: resolves them, publishes them and moves legacy
// configuration files into place. `before_changes`, when given, runs once they are resolved
// and before anything in the folders is changed (what it throws ends the settling there). A
// second call throws std::logic_error.
void init(const StartupInputs& in, PrintSink print = stdout_sink(),
          const std::function<void(const Directories&)>& before_changes = {});

// The process-wide values; throws std::logic_error before `init`.
const Directories& directories();

// The sink given to `init` (standard output before it).
const PrintSink& print_sink();

// CONFIG_DIR joined with `file_name`; nothing is tested.
std::string get_config_path(const Directories& dirs, std::string_view file_name);
std::string get_config_path(std::string_view file_name);

}  // namespace vx::foundation
