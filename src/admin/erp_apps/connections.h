// The local connections a package's binding keys can be bound to, and the binding preflight.
// Nothing here writes; no password or connection detail leaves these functions.
#pragma once

#include "platform/json/json.h"

namespace vx::erp_apps {

using vx::json::Json;

// One {id, provider, name} per connection record, providers in registry order.
Json list_available_connections();
// {provider, connection} of the first record whose id has the text form of `connection_id`;
// null when none.
Json _find_connection_by_id(const Json& connection_id);
// {ok, app_id, missing_binding_keys, invalid_connection_ids, available_connections}.
// A package or connections list of the wrong shape counts as empty; entries that are not
// objects require nothing.
Json preflight_package(const Json& package_payload, const Json& connection_bindings = nullptr);

}  // namespace vx::erp_apps
