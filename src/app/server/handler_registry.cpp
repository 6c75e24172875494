// The handler registry of the main URL map.
#include "app/server/handler_registry.h"

#include "app/server/main_rules.h"

#include <algorithm>
#include <stdexcept>

namespace vx::server {

// Maps endpoint names to handlers, refusing a name absent from MAIN_RULES, an empty handler and a
// second handler for one name. The checks sit in set, which the other ways in go through: provide
// first wraps the handler in its access guard, and replace first erases the entry so that set
// finds the slot free.
void HandlerRegistry::set(std::string_view endpoint, web::Handler handler) {
  if (std::none_of(MAIN_RULES.begin(), MAIN_RULES.end(), [&](const MainRule& r) { return r.endpoint == endpoint; }))
    throw std::invalid_argument("No main URL rule has the endpoint " + std::string(endpoint));
  if (!handler) throw std::invalid_argument("Empty handler for the endpoint " + std::string(endpoint));
  if (!handlers_.emplace(std::string(endpoint), std::move(handler)).second)
    throw std::logic_error("The endpoint " + std::string(endpoint) + " has a handler already");
}

void HandlerRegistry::replace(std::string_view endpoint, web::Handler handler) {
  handlers_.erase(std::string(endpoint));
  set(endpoint, std::move(handler));
}

void HandlerRegistry::provide(std::string_view endpoint, users::Access access, web::Handler handler) {
  set(endpoint, users::guarded(std::move(access), std::move(handler)));
}

users::ProvideHandler HandlerRegistry::provider() {
  // Captures `this`, so the registry has to outlive the returned function and stay at its address.
  return [this](std::string_view endpoint, users::Access access, web::Handler handler) {
    provide(endpoint, std::move(access), std::move(handler));
  };
}

const web::Handler* HandlerRegistry::find(std::string_view endpoint) const {
  auto it = handlers_.find(std::string(endpoint));
  // Points into the map: later insertions leave it valid, but replacing this endpoint's handler
  // ends it.
  return it == handlers_.end() ? nullptr : &it->second;
}

web::Response not_implemented(web::Request&) { return web::jsonify(vx::json::Json{{"error", "Not implemented"}}, 501); }

}  // namespace vx::server
