// Test support for the users area.
#include "users_test_support.h"

#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/foundation/stored_secrets.h"
#include "app/users/area_loaders.h"
#include "app/users/current_user.h"
#include "app/users/password_hash.h"
#include "app/users/routes.h"
#include "app/users/sign_in_throttle.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/sources/connection_registry.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_store.h"
#include "platform/os/files.h"
#include "platform/web/context.h"
#include "support/fixture_files.h"
#include "support/printed_lines.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "support/test_foundation.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx::users::testing {
namespace {

// Builds the surroundings the user tests share: one foundation on temporary directories for the
// whole process, a reset that clears files and settings between tests, and a small web
// application. The environment's SetUp has to run before the directory helpers are used, because
// they read paths it establishes. Printed lines collect in one buffer that the reset empties. The
// application is put together by gathering the area's handlers under their endpoint names and then
// binding them to a table of URL rules.
test_support::PrintedLines g_printed;

using test_support::TempDir;

// GoogleTest runs SetUp before the first test, so the foundation, keys, loaders and hash cost are
// process-wide and not rebuilt per test. Whatever a test changes in them stays changed unless the
// test or reset_installation restores it.
class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    test_support::link_repository_resources(resources.path, test_support::ResourceParts::languages);
    test_support::init_development_foundation(base.path, resources.path, g_printed.sink());
    foundation::set_secret_key("users-test-secret-key");
    foundation::session_lang_provider = session_language;
    // The owners' own loaders, as the server hands them over.
    set_area_loaders({.load_subjects = subjects::load_subjects,
                      .load_db_config = sources::load_db_config,
                      .load_charts_config = subjects::load_charts_config,
                      .load_dashboards = dashboards::load_dashboards,
                      .files = {subjects::kSubjectsFile, sources::kRegistryFile, subjects::kChartsFile,
                                dashboards::kDashboardsFile}});
    // Keeps the many hashes of the tests cheap; the production cost is tested on its own.
    set_scrypt_cost(1024);
  }
  TempDir base;
  TempDir resources;
};
// Registered during static initialisation, before the tests are run. AddGlobalTestEnvironment
// returns the pointer it was given, so the cast only restores its type. GoogleTest owns the
// object, and it must not be deleted here.
ProcessEnvironment* const g_env =
    static_cast<ProcessEnvironment*>(::testing::AddGlobalTestEnvironment(new ProcessEnvironment));

// Answers {"template": name, "context": values} so tests read what a page was given.
class RecordingRenderer final : public web::TemplateRenderer {
 public:
  // The loader is ignored, so no template file is read and a test can check a page's values
  // without depending on its markup.
  std::string render(std::string_view name, const Json& context, const web::TemplateLoader&) override {
    return web::json_text({{"template", std::string(name)}, {"context", context}});
  }
};

// The endpoint joins a URL rule to its handler, so it must match the name register_users_routes
// passes for that handler.
struct Rule {
  const char* rule;
  std::vector<std::string> methods;
  const char* endpoint;
};
const Rule kRules[] = {
    {"/login", {"GET", "POST"}, "login"},
    {"/logout", {"GET"}, "logout"},
    {"/setup_company_public", {"POST"}, "setup_company_public"},
    {"/user_management", {"GET"}, "user_management"},
    {"/add_user", {"POST"}, "add_user"},
    {"/update_user", {"POST"}, "update_user"},
    {"/delete_user", {"POST"}, "delete_user"},
    {"/change_password", {"POST"}, "change_password"},
    {"/admin_dashboard", {"GET"}, "admin_dashboard"},
    {"/company_profile", {"GET", "POST"}, "company_profile"},
    {"/upload_logo", {"POST"}, "upload_logo"},
    {"/api/lock_session", {"POST"}, "lock_session"},
    {"/api/unlock_session", {"POST"}, "unlock_session"},
    {"/api/verify_password", {"POST"}, "verify_password"},
    {"/lift_sign_in_lock", {"POST"}, "lift_sign_in_lock"},
};

}  // namespace

const fs::path& base_dir() { return g_env->base.path; }
// The path is read on the first call and kept for the rest of the process, so that call must come
// after the environment's SetUp.
const fs::path& config_dir() {
  static const fs::path dir = foundation::directories().CONFIG_DIR;
  return dir;
}

// Clears both disk and process state, since the throttle, its clock, the hold and the environment
// variables would otherwise carry over from one test to the next. The directories are removed and
// not created again, and removal errors are ignored, so a directory that does not exist is fine.
void reset_installation() {
  std::error_code ec;
  fs::remove_all(config_dir(), ec);
  fs::remove_all(base_dir() / "static", ec);
  fs::remove_all(base_dir() / "DataSet", ec);
  unsetenv("VEXORANT_INITIAL_ADMIN_PASSWORD");
  unsetenv("VEXORANT_INITIAL_DEMO_PASSWORD");
  sign_in_throttle().set_options({});  // every test starts without earlier failures
  sign_in_throttle().set_clock({});
  set_throttle_hold({});
  g_printed.take();
}

// Passing nullopt leaves no such file, which is how a test returns to an installation without it.
void put_config(const std::string& name, const std::optional<std::string>& content) {
  test_support::put_file(config_dir() / name, content);
}

void put_config_json(const std::string& name, const Json& value) { test_support::write_json_file(config_dir() / name, value); }

Json read_config_json(const std::string& name) { return json::loads(os::read_file(config_dir() / name)); }

std::vector<std::string> printed_lines() { return g_printed.lines(); }

std::unique_ptr<web::App> make_users_app() {
  web::AppConfig config;
  config.secret_key = "users-test-session-secret";
  config.static_folder = fs::path(VX_SOURCE_DIR) / "resources" / "static";
  auto app = std::make_unique<web::App>(config);
  app->set_template_renderer(std::make_shared<RecordingRenderer>());
  // Replaces exception logging with a function that does nothing, so a handler that throws adds no
  // log output to the test run.
  app->set_exception_logger([](const web::Request&, std::exception_ptr) {});
  std::map<std::string, web::Handler> handlers;
  // Each handler is wrapped with its access rule before it is stored, so the tests go through the
  // same guard as a request would. The callback fills a local map, which must be complete before
  // the loop below reads it.
  register_users_routes([&](std::string_view endpoint, Access access, web::Handler handler) {
    handlers.emplace(std::string(endpoint), guarded(std::move(access), std::move(handler)));
  });
  // A rule whose endpoint was not registered makes at() throw, so a mismatch between the table and
  // the area stops the test at once.
  for (const auto& r : kRules) app->route(r.rule, r.methods, r.endpoint, handlers.at(r.endpoint));
  app->route("/dashboard", {"GET"}, "dashboard", [](web::Request&) { return web::html("dashboard"); });
  return app;
}

// A session without flashes gives an empty array, so callers can compare or count without first
// testing for the key.
Json pending_flashes(const web::TestClient& client) { return client.session().value("_flashes", Json::array()); }

void sign_in_session(web::TestClient& client, const Json& id, const std::string& user_code, const std::string& role,
                     const std::string& display_name) {
  test_support::sign_in_as(client, id, user_code, role, display_name);
}

}  // namespace vx::users::testing
