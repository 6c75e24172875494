// The foundation of a test binary that serves pages: a resources folder linking the
// repository's languages (and templates, with an empty static folder beside them), and the
// foundation started in development on a base directory and that folder.
#pragma once

#include "app/foundation/directories.h"

#include <filesystem>
#include <functional>
#include <string>

namespace vx::test_support {

enum class ResourceParts { languages, pages };

// Links the repository's languages into `dir`; with `pages` also its templates, and makes an
// empty static folder (tests that serve files put their own there).
inline void link_repository_resources(const std::filesystem::path& dir, ResourceParts parts = ResourceParts::pages) {
  namespace fs = std::filesystem;
  const fs::path repo = fs::path(VX_SOURCE_DIR) / "resources";
  if (parts == ResourceParts::pages) {
    fs::create_directories(dir / "static");
    fs::create_directory_symlink(repo / "templates", dir / "templates");
  }
  fs::create_directory_symlink(repo / "languages", dir / "languages");
}

// Starts the foundation in development on `base` and `resources`; its printed lines go to
// `print` (dropped when empty).
inline void init_development_foundation(const std::filesystem::path& base, const std::filesystem::path& resources,
                                        std::function<void(const std::string&)> print = {}) {
  foundation::StartupInputs in;
  in.vexorant_env = "development";
  in.vexorant_base_dir = base.string();
  in.vexorant_resource_dir = resources.string();
  in.executable = "/nonexistent/vx/vexorant";
  in.working_dir = "/";
  foundation::init(in, print ? std::move(print) : [](const std::string&) {});
}

}  // namespace vx::test_support
