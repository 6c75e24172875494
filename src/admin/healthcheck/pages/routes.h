// The health-check administration: the page /admin_health_checks (recent reports, the fixture
// dataset, the AI readiness score), the report download, and the two actions that need the
// administrator's user code and password typed again: a health-check run and the store
// maintenance, each a background task followed through /api/task_status/<task_id>.
#pragma once

#include "app/users/route_guard.h"
#include "platform/json/json.h"

#include <string>

namespace vx::admin {

void register_health_check_routes(const users::ProvideHandler& provide);

// The store maintenance job of a task: progress, the bytes reclaimed and the outcome on the task.
void _run_db_maintenance_job(const std::string& task_id, const std::string& lang);

}  // namespace vx::admin
