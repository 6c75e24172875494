// The route group "datastudio" under "/datastudio": the data studio page and its fifteen
// endpoints, each behind its access guard, which runs before any body or store is read.
#pragma once

#include "platform/web/route_group.h"

namespace vx::datastudio {

// The rules in their order, with the template folder RESOURCE_DIR/app/datastudio/templates.
// Creates DataSet/temp (the preview sessions). The preview loads, the step preview and the
// export read whole results and tables: they run in the shared heavy-request slots.
web::RouteGroup datastudio_bp();

}  // namespace vx::datastudio
