// Test support for the subjects area.
#include "subjects_test_support.h"

#include "app/foundation/directories.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/fixture_files.h"
#include "support/main_app.h"
#include "support/printed_lines.h"
#include "support/temp_dir.h"
#include "support/test_foundation.h"

#include <gtest/gtest.h>


namespace vx::subjects::testing {
namespace {

test_support::PrintedLines g_printed;

// Runs once before the first test. The resources are linked before the foundation is initialised
// with their path.
class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    test_support::link_repository_resources(resources.path);
    test_support::init_development_foundation(base.path, resources.path, g_printed.sink());
  }
  test_support::TempDir base{"vx-subjects"};
  test_support::TempDir resources{"vx-subjects-res"};
};
// Registered while static objects are initialised, before the tests run. googletest owns and
// deletes the object; this pointer only borrows it.
ProcessEnvironment* const g_env =
    static_cast<ProcessEnvironment*>(::testing::AddGlobalTestEnvironment(new ProcessEnvironment));

}  // namespace

const fs::path& base_dir() { return g_env->base.path; }
// Looked up on the first call and then fixed for the process, so the first call must come after
// the environment's `SetUp`.
const fs::path& config_dir() {
  static const fs::path dir = foundation::directories().CONFIG_DIR;
  return dir;
}

void reset_installation() {
  std::error_code ec;
  // With the error code, `remove_all` does not throw on a file system error, and a folder that
  // does not exist counts as nothing removed.
  fs::remove_all(config_dir(), ec);
  g_printed.take();
}

void put_config(const std::string& name, const std::optional<std::string>& content) {
  test_support::put_file(config_dir() / name, content);
}

void put_config_json(const std::string& name, const Json& value) { test_support::write_json_file(config_dir() / name, value); }

Json read_config_json(const std::string& name) { return json::loads(os::read_file(config_dir() / name)); }

std::optional<std::string> read_config_text(const std::string& name) {
  // Keeps a missing file apart from an empty one, which gives an empty string.
  if (!fs::exists(config_dir() / name)) return std::nullopt;
  return os::read_file(config_dir() / name);
}

std::vector<std::string> printed_lines() { return g_printed.lines(); }

std::unique_ptr<web::App> make_main_app() {
  return test_support::make_main_app(base_dir(), g_env->resources.path, "subjects-test-session-secret");
}

}  // namespace vx::subjects::testing
