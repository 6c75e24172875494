// The main application of a test binary, as the server defines it: development settings on a
// base and a resources folder, every main handler collected, and failures not logged (tests read
// the answers).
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

inline std::unique_ptr<web::App> make_development_main_app(const std::filesystem::path& base,
                                                           const std::filesystem::path& resources,
                                                           std::string session_secret) {
  server::ServerSettings settings;
  settings.base_dir = base;
  settings.resource_dir = resources;
  settings.is_production = false;
  settings.session_secret = std::move(session_secret);
  auto app = server::create_app(settings);
  server::HandlerRegistry handlers;
  server::collect_main_handlers(handlers);
  server::define_main(*app, handlers, settings);
  app->set_exception_logger([](const web::Request&, std::exception_ptr) {});
  return app;
}

}  // namespace vx::test_support
