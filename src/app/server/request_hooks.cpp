// The request hooks.
#include "app/server/request_hooks.h"

#include "app/foundation/languages.h"
#include "app/telemetry/request_telemetry.h"
#include "app/telemetry/store_connection_closer.h"

namespace vx::server {

std::optional<web::Response> before_request_func(web::Request&, bool is_production) {
  telemetry::start_request_clock();
  foundation::load_languages(!is_production);
  return std::nullopt;
}

void after_request_timing(web::Response& response) { telemetry::after_request_timing(response); }

void teardown_request_telemetry(std::exception_ptr error) { telemetry::teardown_request_telemetry(error); }

void teardown_close_duckdb(std::exception_ptr error) { telemetry::teardown_close_duckdb(error); }

}  // namespace vx::server
