// The request hooks.
#include "app/server/request_hooks.h"

#include "app/foundation/languages.h"

namespace vx::server {

std::optional<web::Response> before_request_func(web::Request&, bool is_production) {
  foundation::load_languages(!is_production);
  return std::nullopt;
}

void after_request_timing(web::Response&) {}

void teardown_request_telemetry(std::exception_ptr) {}

void teardown_close_duckdb(std::exception_ptr) {}

}  // namespace vx::server
