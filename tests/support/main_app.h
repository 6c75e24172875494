// The whole application as start-up builds it, every area's handlers included, for page and
// endpoint tests. A handler's exception is still answered, just not logged.
#pragma once

#include "app/server/handler_registry.h"
#include "app/server/main_app.h"
#include "app/server/settings.h"
#include "platform/web/app.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace vx::test_support {

inline std::unique_ptr<web::App> make_main_app(const std::filesystem::path& base_dir,
                                               const std::filesystem::path& resource_dir,
                                               const std::string& session_secret) {
  server::ServerSettings settings;
  settings.base_dir = base_dir;
  settings.resource_dir = resource_dir;
  settings.session_secret = session_secret;
  auto app = server::create_app(settings);
  server::HandlerRegistry handlers;
  server::collect_main_handlers(handlers);
  server::define_main(*app, handlers, settings);
  app->set_exception_logger([](const web::Request&, std::exception_ptr) {});
  return app;
}

}  // namespace vx::test_support
