// The route group "query_builder" under "/query_builder": the query builder page and its JSON
// endpoints, each behind the administrator guard.
#pragma once

#include "platform/web/handlers.h"
#include "platform/web/route_group.h"

namespace vx::query_builder::admin {

// The eight rules in their order, with the template folder RESOURCE_DIR/app/query_builder/
// templates. `unbuilt` answers the endpoints whose work is not built yet (the column check
// before a saved query changes), behind the same guard.
web::RouteGroup query_builder_bp(const web::Handler& unbuilt);

}  // namespace vx::query_builder::admin
