// The main URL map in registration order.
#include "app/server/route_table.h"

#include "app/server/main_rules.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace vx::server {

namespace {

// Registers the rules of MAIN_RULES in table order, finding each handler by endpoint name, and
// runs the caller's optional steps at fixed endpoints between them.
std::vector<std::string> split_methods(std::string_view methods) {
  std::vector<std::string> out;
  while (!methods.empty()) {
    std::size_t comma = methods.find(',');
    // Spaces are kept: "GET, POST" would yield "GET" and " POST".
    out.emplace_back(methods.substr(0, comma));
    if (comma == std::string_view::npos) break;
    methods.remove_prefix(comma + 1);
  }
  return out;
}

void run(const std::function<void()>& step) {
  if (step) step();
}

}  // namespace

void install_main_routes(web::App& app, const HandlerRegistry& handlers, const RouteTablePoints& points) {
  std::unordered_set<std::string_view> installed;
  for (const MainRule& r : MAIN_RULES) {
    // Tied to the endpoint name: a second manage_charts rule would run the step again, and a
    // renamed one would skip it.
    if (r.endpoint == "manage_charts") run(points.before_chart_admin);
    if (r.endpoint == "export_favorites_pdf") run(points.wiring_step_b);

    std::vector<std::string> methods = split_methods(r.methods);
    // insert fails for an endpoint already seen, so its later rules add only a URL to the handler
    // routed first.
    if (!installed.insert(r.endpoint).second) {
      app.add_rule(r.rule, std::move(methods), std::string(r.endpoint));
    } else {
      const web::Handler* handler = handlers.find(r.endpoint);
      app.route(r.rule, std::move(methods), std::string(r.endpoint), handler ? *handler : web::Handler(not_implemented));
    }

    if (r.endpoint == "toggle_task") run(points.wiring_step_a);
  }
}

}  // namespace vx::server
