// The alarm page and actions (/alarms, /alarms/create, /alarms/delete/<id>), the notification
// endpoints (/notifications, read, read_all, clear) and the unread count every page receives,
// attached directly to the application.
#pragma once

#include "app/server/wiring_deps.h"
#include "platform/web/app.h"

namespace vx::alerts {

using vx::json::Json;

// Attaches the seven rules in their order, then the context processor `inject_notifications`.
// Throws std::invalid_argument when a service of `deps` is missing.
void register_alert_routes(web::App& app, const server::AlertRoutesDeps& deps);

// {"unread_notifications": the signed-in user's unread count (0 without one)}.
Json inject_notifications();

}  // namespace vx::alerts
