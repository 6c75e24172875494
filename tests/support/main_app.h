// The whole application as start-up builds it (the server's own composition, every area's
// handlers and both wiring steps), for page and endpoint tests; `replace_slots` stands in a
// handler where a test needs to. A handler's exception is still answered, just not logged.
#pragma once

#include "server/main_app.h"
#include "app/server/settings.h"
#include "platform/web/app.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace vx::test_support {

inline std::unique_ptr<web::App> make_main_app(const std::filesystem::path& base_dir,
                                               const std::filesystem::path& resource_dir,
                                               const std::string& session_secret,
                                               const server::HandlerSlots& replace_slots = {}) {
  server::ServerSettings settings;
  settings.base_dir = base_dir;
  settings.resource_dir = resource_dir;
  settings.session_secret = session_secret;
  auto app = server::make_composed_app(settings, replace_slots);
  app->set_exception_logger([](const web::Request&, std::exception_ptr) {});
  return app;
}

}  // namespace vx::test_support
