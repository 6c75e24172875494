// Test support for the data source administration area: the server's own application object
// (its route table, wiring and guards, the real templates and language files) on the test
// binary's base directory, signed-in clients, and the registry file as written.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "data/sources/connection_registry.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/web/test_client.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vx::sources::admin::testing {

namespace fs = std::filesystem;
using Json = vx::json::Json;

// Registered before main, so the foundation is settled before the first test.
inline vx::testing::FoundationEnvironment* const g_foundation = vx::testing::foundation_environment();
inline vx::testing::FoundationEnvironment* env() { return g_foundation; }

using test_support::form;
using test_support::json_body;

inline const web::App& app() {
  static const std::unique_ptr<web::App> instance = [] {
    env();
    return test_support::make_main_app(foundation::directories().BASE_DIR, foundation::directories().RESOURCE_DIR,
                                       "datasource-test-session-secret");
  }();
  return *instance;
}

inline fs::path uploads() { return env()->base() / "DataSet" / "uploads"; }
inline fs::path registry_path() { return env()->config_dir() / kRegistryFile; }
inline Json registry_on_disk() { return vx::json::loads(os::read_file(registry_path())); }
inline std::string registry_text() { return fs::exists(registry_path()) ? os::read_file(registry_path()) : std::string(); }

// A value for comparisons that ignore the order of object members (answers are written sorted).
inline nlohmann::json plain(const Json& value) { return nlohmann::json::parse(value.dump()); }

// The text of a translation key.
inline std::string t(const char* key, const char* lang = "tr") {
  return foundation::get_translator(std::string(lang))(key).get<std::string>();
}

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    std::error_code ec;
    fs::remove_all(env()->config_dir(), ec);
    fs::remove_all(env()->base() / "DataSet", ec);
    env()->take_lines();
  }

  // A client signed in as an administrator (or with `role`), in `lang` when given.
  static web::TestClient client(const std::string& role = "admin", const std::string& lang = "") {
    web::TestClient c(app());
    vx::test_support::sign_in_as(c, 1, role == "admin" ? "admin" : "ayse", role);
    if (!lang.empty()) c.session_transaction([&](web::Session& s) { s["lang"] = lang; });
    return c;
  }

  static std::string upload(const std::string& name, const std::string& bytes) {
    const fs::path p = uploads() / name;
    vx::test_support::write_file(p, bytes);
    return p.string();
  }

  // A stored PostgreSQL-like connection, through the registry itself.
  static std::string stored(const std::string& provider, Json record) {
    if (!record.contains("name")) record["name"] = provider + " kaynağı";
    const SaveResult r = save_connection(provider, std::nullopt, record);
    EXPECT_TRUE(r.success) << r.message;
    return r.connection_id;
  }
};

}  // namespace vx::sources::admin::testing
