// Test support for the server: one process-wide foundation on temporary base and resource
// directories (templates and language files linked from the repository), and the server's
// application object built exactly as start-up builds it.
#pragma once

#include "app/server/handler_registry.h"
#include "server/main_app.h"
#include "app/server/settings.h"
#include "platform/web/test_client.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vx::server::testing {

namespace fs = std::filesystem;
using vx::json::Json;

using TempDir = vx::test_support::TempDir;

// The process-wide directories of the test binary.
const fs::path& base_dir();
const fs::path& resource_dir();

// Writes a file (parents included); removes it when `content` is nullopt.
void put_file(const fs::path& path, const std::optional<std::string>& content);

ServerSettings test_settings();

// The application with the main definitions made, and a route group "probe" whose template
// folder `probe_templates` (may be empty) is searched after the application's, plus its rules:
// GET /probe/render/<path:name> renders that template, GET /probe/fail fails.
struct TestApp {
  std::unique_ptr<web::App> app;
  DefinitionLog log;
};
// The composed application (compose_main), as the server runs it.
TestApp make_app(const fs::path& probe_templates = {}, const ServerSettings& settings = test_settings());
// The main definitions over `handlers` alone, for the route table's own tests of its stub and
// its registry; every other test takes the composed application above.
TestApp make_app(const HandlerRegistry& handlers, const fs::path& probe_templates = {},
                 const ServerSettings& settings = test_settings());

// A handler answering {"endpoint", "method", "view_args"} as JSON.
web::Response echo(web::Request& request);

}  // namespace vx::server::testing
