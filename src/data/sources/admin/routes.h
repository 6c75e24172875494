// The route group "dataprovider" under "/datasource": the data source administration page and
// its JSON endpoints, each behind the administrator guard and the refusal its kind answers.
#pragma once

#include "platform/web/handlers.h"
#include "platform/web/route_group.h"

namespace vx::sources::admin {

// The fifteen rules in their order. `unbuilt` answers the endpoints whose work is not built yet
// (dataset listing and updates), behind the same guard.
web::RouteGroup dataprovider_bp(const web::Handler& unbuilt);

}  // namespace vx::sources::admin
