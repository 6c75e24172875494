// The ERP apps route group "erp_apps" under /erp_apps: the page, the registry, subject package
// export (JSON and download), the binding preflight, and package inspection, import and
// upgrade. Administrators only: everyone else gets 401 {"error": <the refusal in their language>}.
#pragma once

#include "platform/web/route_group.h"

namespace vx::erp_apps {

// Packages (files, form text, JSON bodies) are bounded by the application's request body limit.

web::RouteGroup erp_apps_bp();

}  // namespace vx::erp_apps
