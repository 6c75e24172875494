// The task administration page (/manage_tasks) and its actions (/save_task, /toggle_task,
// /delete_task), for administrators.
#pragma once

#include "app/users/route_guard.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::delivery::jobs {

web::Response manage_tasks(web::Request& request);
web::Response save_task(web::Request& request);
web::Response toggle_task(web::Request& request);
web::Response delete_task(web::Request& request);

// Hands the four handlers with their guards to the main URL map.
void register_job_routes(const users::ProvideHandler& provide);

}  // namespace vx::delivery::jobs
