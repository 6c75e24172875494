// The request hooks.
#include "app/server/request_hooks.h"

#include "app/foundation/config_read_cache.h"
#include "app/foundation/languages.h"
#include "app/foundation/write_failure.h"
#include "app/telemetry/request_telemetry.h"
#include "app/telemetry/store_connection_closer.h"

namespace vx::server {

std::optional<web::Response> before_request_func(web::Request&, bool is_production) {
  foundation::begin_request_file_memo();
  // A full disk met by an earlier request of this thread says nothing of this one.
  foundation::note_write_outcome(false);
  telemetry::start_request_clock();
  foundation::load_languages(!is_production);
  return std::nullopt;
}

void after_request_timing(web::Response& response) {
  // A save that failed because the disk is full is answered as such (its text already names
  // the cause), not as a failure of the server.
  if (response.status == 500 && foundation::last_write_lacked_space()) response.status = 507;
  telemetry::after_request_timing(response);
  // A streamed body is produced after this: it reads the files as they are.
  foundation::end_request_file_memo();
}

void log_refused_request(const web::Request& request, const web::Response& answer) {
  telemetry::log_refused_request(request, answer);
}

void teardown_request_telemetry(std::exception_ptr error) {
  // Where an earlier after-request step failed, the memo ends here.
  foundation::end_request_file_memo();
  telemetry::teardown_request_telemetry(error);
}

void teardown_close_duckdb(std::exception_ptr error) { telemetry::teardown_close_duckdb(error); }

}  // namespace vx::server
