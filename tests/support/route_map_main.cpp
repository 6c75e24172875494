// Prints the server's whole URL map, composed as start-up composes it (the main rules and every
// route group): one rule a line, "<methods>\t<rule>\t<endpoint>", in registration order.
// scripts/check-page-routes reads it. Argument: an empty folder to use as the base directory.
#include "server/main_app.h"
#include "support/test_foundation.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::cerr << "usage: route_map <empty base folder>\n";
    return 2;
  }
  try {
    const fs::path base = argv[1];
    const fs::path resources = base / "resources";
    fs::create_directories(resources);
    vx::test_support::link_repository_resources(resources);
    vx::test_support::init_development_foundation(base, resources);

    vx::server::ServerSettings settings;
    settings.base_dir = base;
    settings.resource_dir = resources;
    settings.is_production = false;
    settings.session_secret = "route-map";
    auto app = vx::server::make_composed_app(settings);

    for (const auto& rule : app->router().rules()) {
      std::string methods;
      for (const auto& m : rule->methods) {
        if (m == "HEAD") continue;
        if (!methods.empty()) methods += ",";
        methods += m;
      }
      std::cout << methods << '\t' << rule->text << '\t' << rule->endpoint << '\n';
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "route_map: " << e.what() << '\n';
    return 1;
  }
}
