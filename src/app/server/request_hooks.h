// The hooks that wrap every request of the application. The request timing and the operations
// log records come with the telemetry area; until then the after-request and teardown hooks
// are registered in their places and pass everything through.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

#include <exception>
#include <optional>

namespace vx::server {

// Outside production every request re-reads the language files, so edits show at once; in
// production they are read once.
std::optional<web::Response> before_request_func(web::Request& request, bool is_production);

// Returns the response unchanged (the timing line and request records are still to come).
void after_request_timing(web::Response& response);
// Records a failed request in the operations log (still to come).
void teardown_request_telemetry(std::exception_ptr error);
// Closes the request thread's analytical-store connection (the store is still to come).
void teardown_close_duckdb(std::exception_ptr error);

}  // namespace vx::server
