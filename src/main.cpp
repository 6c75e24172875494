// Process entry of the Vexorant server. For now it settles the directories and the installation's
// secrets, shows where the files are kept, and ends.
#include "app/foundation/directories.h"
#include "app/foundation/instance_secrets.h"

#include <cstdio>
#include <exception>
#include <string>

int main() {
  namespace f = vx::foundation;
  try {
    f::init(f::startup_inputs_from_process());
    f::init_secrets();
    const f::Directories& d = f::directories();
    const auto show = [](const char* label, const std::string& value) {
      std::printf("%-24s %s\n", label, value.c_str());
    };
    show("Environment:", d.APP_ENV);
    show("Base directory:", d.BASE_DIR);
    show("Resource directory:", d.RESOURCE_DIR);
    show("Configuration directory:", d.CONFIG_DIR);
    show("Defaults directory:", d.DEFAULTS_DIR);
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    return 1;
  }
}
