// The web application object of the server and the main definitions made on it: hooks and
// context processors in their order, the main URL map with the service wiring in its places,
// and the module-level values (the dashboard images folder).
#pragma once

#include "app/server/handler_registry.h"
#include "app/server/settings.h"
#include "platform/web/app.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::server {

// Template folder RESOURCE_DIR/templates, static folder RESOURCE_DIR/static (the company logo
// from BASE_DIR/static when it is there), the session secret, template reload outside
// production, and the template engine.
std::unique_ptr<web::App> create_app(const ServerSettings& settings);

// Puts the handlers of every built area into `handlers`, and hands the users area the loaders of
// the stores it shows.
void collect_main_handlers(HandlerRegistry& handlers);

// What define_main did, in order: "processor:<name>", "before:<name>", "after:<name>",
// "teardown:<name>", "rules:<first endpoint>..<last endpoint>", "wiring:A", "wiring:B".
using DefinitionLog = std::vector<std::string>;

// The main definitions, once, before serving, with the handlers given (compose_main gives every
// area's; the route table's own tests give a partial registry). Creates BASE_DIR/dashboard_images when missing
// (a failure ends start-up).
DefinitionLog define_main(web::App& app, const HandlerRegistry& handlers, const ServerSettings& settings);

// What a caller changes in the handlers every area registered before the main definitions are
// made: a test standing in one slot (HandlerRegistry::replace). The wiring runs all the same.
using HandlerSlots = std::function<void(HandlerRegistry& handlers)>;

// The one composition of the application, for the server and for every in-process test: every
// area's handlers (collect_main_handlers), then `replace_slots` when given, then the main
// definitions with both wiring steps (define_main).
DefinitionLog compose_main(web::App& app, const ServerSettings& settings, const HandlerSlots& replace_slots = {});

// create_app, then compose_main on it.
std::unique_ptr<web::App> make_composed_app(const ServerSettings& settings, const HandlerSlots& replace_slots = {});

// BASE_DIR/dashboard_images
std::filesystem::path dashboard_images_dir(const ServerSettings& settings);

}  // namespace vx::server
