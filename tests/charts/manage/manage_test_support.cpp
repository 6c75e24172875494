// Test support of the chart management endpoints.
#include "manage_test_support.h"

#include "platform/os/files.h"
#include "support/fixture_files.h"
#include "support/main_app.h"
#include "support/signed_in_client.h"

namespace vx::charts::testing {
namespace fs = std::filesystem;

// Gives the endpoint tests one application and one temporary installation to share. Tests clear
// and fill its configuration directory, send requests through clients of main_app(), and read the
// files back to see what a request changed. The application lives on between tests, so
// reset_installation() has to run before a test writes its own files.
vx::testing::FoundationEnvironment& env() { return *vx::testing::foundation_environment(); }

namespace {
vx::testing::FoundationEnvironment* const g_env = vx::testing::foundation_environment();
}

void reset_installation() {
  std::error_code ec;
  // With an error code, a directory that cannot be opened gives an empty loop and no exception.
  for (const auto& entry : fs::directory_iterator(env().config_dir(), ec))
    if (entry.path().extension() == ".json") fs::remove(entry.path(), ec);
  // Taking the lines empties the buffer; the result is dropped on purpose.
  env().take_lines();
}

void put_config_json(const std::string& name, const Json& value) {
  test_support::write_json_file(env().config_dir() / name, value);
}

void put_config_text(const std::string& name, const std::string& text) {
  test_support::write_file(env().config_dir() / name, text);
}

Json read_config_json(const std::string& name) { return json::loads(os::read_file(env().config_dir() / name)); }

std::optional<std::string> read_config_text(const std::string& name) {
  if (!fs::exists(env().config_dir() / name)) return std::nullopt;
  return os::read_file(env().config_dir() / name);
}

web::App& main_app() {
  // Built on the first call and kept until the program ends.
  static std::unique_ptr<web::App> app = test_support::make_main_app(
      g_env->base(), fs::path(VX_SOURCE_DIR) / "resources", "manage-test-session-secret");
  return *app;
}

std::unique_ptr<web::TestClient> client_as(const Json& user_id, const std::string& role) {
  auto client = std::make_unique<web::TestClient>(main_app());
  if (!role.empty()) test_support::sign_in_as(*client, user_id, "u" + json::dumps(user_id), role);
  return client;
}

Json json_of(web::TestResponse& response) {
  // A search, not a comparison, so a charset after the type is accepted.
  if (response.content_type().find("application/json") == std::string::npos) return nullptr;
  return json::loads(response.body());
}

void put_users(const Json& users_by_code) { put_config_json("users.json", users_by_code); }

}  // namespace vx::charts::testing
