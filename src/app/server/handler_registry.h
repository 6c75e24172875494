// Handlers of the main URL map by endpoint name. Each area puts its handlers here before the
// table is installed, each behind the access it declares; the table gives every endpoint without
// one the single 501 stub, so an area that arrives later only provides its handlers and never
// touches the table.
#pragma once

#include "app/users/route_guard.h"
#include "platform/web/handlers.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace vx::server {

class HandlerRegistry {
 public:
  // Throws std::invalid_argument for an endpoint that is not in the main URL map and
  // std::logic_error for one that has a handler already.
  void set(std::string_view endpoint, web::Handler handler);
  // Puts `handler` in the place of the endpoint's handler, registered or not (a test standing in
  // one slot of the composed application). Throws std::invalid_argument as set() does.
  void replace(std::string_view endpoint, web::Handler handler);
  // set() with `handler` behind the guard of `access`.
  void provide(std::string_view endpoint, users::Access access, web::Handler handler);
  // provide() as the function an area's register_<area>_routes(provide) receives.
  users::ProvideHandler provider();
  // nullptr when the endpoint has no handler yet.
  const web::Handler* find(std::string_view endpoint) const;

 private:
  std::unordered_map<std::string, web::Handler> handlers_;
};

// The answer of every endpoint whose area is not built yet: 501 {"error": "Not implemented"}.
web::Response not_implemented(web::Request& request);

}  // namespace vx::server
