// The ERP apps route group "erp_apps" under /erp_apps: the page, the registry, subject package
// export (JSON and download), the binding preflight, and package inspection, import and
// upgrade. Administrators only: everyone else gets 401 {"error": "unauthorized"}.
#pragma once

#include "platform/web/route_group.h"

#include <cstddef>

namespace vx::erp_apps {

// A package (file, form text or JSON body) larger than this is refused before it is parsed.
inline constexpr std::size_t kMaxSubjectPackageBytes = 64u * 1024 * 1024;

web::RouteGroup erp_apps_bp();

}  // namespace vx::erp_apps
