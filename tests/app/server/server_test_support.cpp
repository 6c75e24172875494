// Test support for the server.
#include "server_test_support.h"

#include "app/foundation/directories.h"
#include "support/fixture_files.h"
#include "support/test_foundation.h"
#include "platform/web/context.h"
#include "platform/web/route_group.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vx::server::testing {

namespace {
// Prepares one development foundation on two temporary directories before the first test runs,
// then gives tests the settings and applications built on it. GoogleTest calls SetUp ahead of the
// tests, so the path accessors and make_app belong in running tests, not in static initialisers.
// Both make_app overloads create the application, make the main definitions and add the probe
// group last; they differ in whether the handlers come from the caller or from compose_main.
class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    test_support::link_repository_resources(resources.path);
    test_support::init_development_foundation(base.path, resources.path);
  }
  TempDir base;
  TempDir resources;
};
// GoogleTest owns the environment and deletes it, so this pointer must not be freed. The cast
// restores the derived type, since registration returns the base class and the accessors need the
// two directories.
ProcessEnvironment* const g_env =
    static_cast<ProcessEnvironment*>(::testing::AddGlobalTestEnvironment(new ProcessEnvironment));
}  // namespace

const fs::path& base_dir() { return g_env->base.path; }
const fs::path& resource_dir() { return g_env->resources.path; }

void put_file(const fs::path& path, const std::optional<std::string>& content) { test_support::put_file(path, content); }

ServerSettings test_settings() {
  ServerSettings s;
  s.base_dir = base_dir();
  s.resource_dir = resource_dir();
  s.is_production = false;
  s.session_secret = "test-session-secret";
  return s;
}

namespace {
// The probe group and a silent exception logger on an application already defined.
void add_probe(TestApp& t, const fs::path& probe_templates) {
  web::RouteGroup probe("probe", "/probe", probe_templates);
  probe.route("/render/<path:name>", {"GET"}, "render", [](web::Request& r) {
    return web::html(web::render_template(r.view_args["name"].get<std::string>()));
  });
  probe.route("/fail", {"GET"}, "fail", [](web::Request&) -> web::Response {
    // The shell tests search the 500 answers for this text to prove it is not shown, so it must
    // stay the same in both places.
    throw std::runtime_error("secret internal detail");
  });
  t.app->register_group(probe);
  t.app->set_exception_logger([](const web::Request&, std::exception_ptr) {});
}
}  // namespace

TestApp make_app(const HandlerRegistry& handlers, const fs::path& probe_templates, const ServerSettings& settings) {
  TestApp t;
  t.app = create_app(settings);
  t.log = define_main(*t.app, handlers, settings);
  add_probe(t, probe_templates);
  return t;
}

TestApp make_app(const fs::path& probe_templates, const ServerSettings& settings) {
  TestApp t;
  t.app = create_app(settings);
  t.log = compose_main(*t.app, settings);
  add_probe(t, probe_templates);
  return t;
}

web::Response echo(web::Request& request) {
  return web::jsonify(Json{{"endpoint", request.endpoint()}, {"method", request.method}, {"view_args", request.view_args}});
}

}  // namespace vx::server::testing
