// The hooks that wrap every request of the application: the request clock and language load
// before it, the timing line and operations-log records after it, the store connection closed
// at its end.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

#include <exception>
#include <optional>

namespace vx::server {

// Outside production every request re-reads the language files, so edits show at once; in
// production they are read once. Starts the request's memo of configuration file identities
// (config_read_cache.h), which the after-request step ends (or, should that not run, teardown).
std::optional<web::Response> before_request_func(web::Request& request, bool is_production);

// Logs the "[RequestTiming]" line and records the request and its browser session. A 500
// given because a write of the request found the disk full goes out as 507.
void after_request_timing(web::Response& response);
// The same line and records for an answer the server gave without handling the request (a
// stopping server's 503, a body refused as it arrived).
void log_refused_request(const web::Request& request, const web::Response& answer);
// Records a failed request in the operations log.
void teardown_request_telemetry(std::exception_ptr error);
// Closes the request thread's analytical-store connection.
void teardown_close_duckdb(std::exception_ptr error);

}  // namespace vx::server
