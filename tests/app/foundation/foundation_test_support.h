// Temporary directory trees and captured printed lines for the foundation's tests.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/print_sink.h"
#include "platform/os/files.h"
#include "platform/os/random.h"
#include "support/fixture_files.h"
#include "support/printed_lines.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx::foundation::testing {

namespace fs = std::filesystem;

using TempDir = vx::test_support::TempDir;

// Collects printed lines; usable from several threads.
using Capture = vx::test_support::PrintedLines;

// Creates a file (parents included) holding `content`.
using vx::test_support::write_file;

// Directories of a store rooted in `root`: root/config and root/resources/defaults.
inline Directories store_dirs(const fs::path& root, bool production = false) {
  Directories d;
  d.APP_ENV = production ? "production" : "development";
  d.IS_PRODUCTION = production;
  d.BASE_DIR = root.string();
  d.RESOURCE_DIR = (root / "resources").string();
  d.CONFIG_DIR = (root / "config").string();
  d.DEFAULTS_DIR = (root / "resources" / "defaults").string();
  return d;
}

}  // namespace vx::foundation::testing

namespace vx::foundation::testing {

// Lines printed through the process-wide sink. The test binary settles the process-wide
// directories once, before any test, on a temporary base directory with the shipped resources.
Capture& process_capture();
const std::string& process_base_dir();

}  // namespace vx::foundation::testing
