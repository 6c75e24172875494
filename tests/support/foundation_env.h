// One process-wide foundation for a test binary: a temporary base directory (with its
// configuration directory), the repository's resources, a fixed secret key, and the printed
// lines kept for the tests to read.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/stored_secrets.h"
#include "platform/json/json.h"
#include "platform/os/random.h"
#include "support/printed_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vx::testing {

class FoundationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    base_ = std::filesystem::temp_directory_path() / ("vx-test-base-" + vx::os::random_hex(8));
    std::filesystem::create_directories(base_);
    vx::foundation::StartupInputs in;
    in.vexorant_env = "development";
    in.vexorant_base_dir = base_.string();
    in.vexorant_resource_dir = (std::filesystem::path(VX_SOURCE_DIR) / "resources").string();
    in.executable = "/nonexistent/vx/vexorant";
    in.working_dir = "/";
    vx::foundation::init(in, printed_.sink());
    vx::foundation::set_secret_key("sources-test-secret-key");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  const std::filesystem::path& base() const { return base_; }
  std::filesystem::path config_dir() const { return vx::foundation::directories().CONFIG_DIR; }

  std::vector<std::string> take_lines() { return printed_.take(); }

 private:
  std::filesystem::path base_;
  vx::test_support::PrintedLines printed_;
};

// Installs the environment once per binary; call from a namespace-scope initialiser.
inline FoundationEnvironment* foundation_environment() {
  static FoundationEnvironment* env =
      static_cast<FoundationEnvironment*>(::testing::AddGlobalTestEnvironment(new FoundationEnvironment));
  return env;
}

}  // namespace vx::testing
