// One installation per dashboard test binary: a temporary base directory with the repository's
// templates and language files, a clean configuration directory per test, the whole main
// application as start-up builds it, and small readers and writers of the stores' files.
#pragma once

#include "app/foundation/directories.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"
#include "support/fixture_files.h"
#include "support/main_app.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "support/test_foundation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vx::dashboards::testing {

namespace fs = std::filesystem;
using vx::json::Json;

class Installation : public ::testing::Environment {
 public:
  void SetUp() override {
    test_support::link_repository_resources(resources.path);
    test_support::init_development_foundation(base.path, resources.path);
  }
  test_support::TempDir base{"vx-dashboards"};
  test_support::TempDir resources{"vx-dashboards-res"};
};

inline Installation* installation() {
  static Installation* env = static_cast<Installation*>(::testing::AddGlobalTestEnvironment(new Installation));
  return env;
}

inline fs::path config_dir() { return foundation::directories().CONFIG_DIR; }

inline void reset_configuration() {
  std::error_code ec;
  fs::remove_all(config_dir(), ec);
  fs::create_directories(config_dir());
}

inline void put_config_json(const std::string& name, const Json& value) {
  test_support::write_json_file(config_dir() / name, value);
}
inline void put_config_text(const std::string& name, const std::string& text) {
  test_support::put_file(config_dir() / name, text);
}
inline Json read_config_json(const std::string& name) { return json::loads(os::read_file(config_dir() / name)); }
inline std::optional<std::string> read_config_text(const std::string& name) {
  if (!fs::exists(config_dir() / name)) return std::nullopt;
  return os::read_file(config_dir() / name);
}

inline std::unique_ptr<web::App> make_main_app() {
  return test_support::make_main_app(installation()->base.path, installation()->resources.path,
                                                 "dashboards-test-session-secret");
}

inline web::TestRequestOptions json_body(Json body) {
  web::TestRequestOptions options;
  options.json = std::move(body);
  return options;
}

// A value without its key order: answers are written with sorted keys.
inline nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// The answer's JSON (null when it is not JSON).
inline Json answer_json(web::TestResponse& r) {
  if (r.content_type().rfind("application/json", 0) != 0) return nullptr;
  return r.json();
}

}  // namespace vx::dashboards::testing

namespace vx::dashboards::testing {
// Registered before main runs, so that every test of the binary has the installation.
inline Installation* const g_installation = installation();
}  // namespace vx::dashboards::testing
