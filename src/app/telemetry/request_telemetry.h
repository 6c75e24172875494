// The request hooks' part of the operations log: the request clock, the timing line, the request
// and browser-session records after each answer, and the error record of a failed request.
//
// Registration on the application object, in this order:
//   before:   start_request_clock() (first thing of the before-request hook)
//   after:    after_request_timing
//   teardown: teardown_request_telemetry, then teardown_close_duckdb (so the latter runs first)
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <exception>
#include <string>
#include <string_view>

namespace vx::telemetry {

using json::Json;

// Stores the monotonic clock reading the request's timing starts from (web::request_clock).
void start_request_clock();

// "[RequestTiming] <method> <path> -> <status> in <ms, one decimal>ms"
std::string format_request_timing(std::string_view method, std::string_view path, int status, double duration_ms);

// The signed-in user as the session holds it; each value is the empty text when absent.
struct SessionUser {
  Json user_id = "";
  Json user_code = "";
  Json role = "";
};

// The whole "X-Forwarded-For" header when the request has one, else the peer address.
std::string client_address(const web::Request& request);
// The raw query string with bytes that are not UTF-8 dropped.
std::string query_string_text(std::string_view raw);
// The query string with the values of parameters named like secrets ("password", "token", "key",
// "secret", alone or ending a name such as "api_key") replaced by "***", so the operations log
// never keeps them.
std::string masked_query_string(std::string_view query);

// The `request_logs` record of one answered request.
Json make_request_telemetry_record(const web::Request& request, int status_code, double duration_ms,
                                   const SessionUser& user, std::string created_at);
// The `active_sessions` record of the same request.
Json make_active_session_record(std::string session_key, const web::Request& request, double duration_ms,
                                const SessionUser& user, std::string last_seen_at);

// Writes the timing line and records the request and its browser session; does nothing for a
// request whose clock was never started. Never fails and leaves the response unchanged.
void after_request_timing(web::Response& response);

// The same for an answer the server gave without handling the request (a stopping server's
// 503, a body refused as it arrived): logged and recorded with no time of its own.
void log_refused_request(const web::Request& request, const web::Response& answer);

// Records a request that ended with a failure (null: nothing to record) as an error entry.
void teardown_request_telemetry(std::exception_ptr error);

}  // namespace vx::telemetry
