// Error pages in the application's layout.
#include "app/server/error_pages.h"

#include "app/common/request_helpers.h"
#include "platform/web/context.h"
#include "platform/web/response.h"

namespace vx::server {

bool wants_html(const web::Request& request) {
  return request.header("Accept").find("text/html") != std::string::npos;
}

namespace {
web::ErrorHandler page_for(int status) {
  return [status](const web::HttpError& error) -> web::Response {
    if (!web::has_request_context() || !wants_html(web::current_request())) return web::error_response(error);
    web::Response r(web::render_template("error.html", {{"status_code", status}}), status);
    return r;
  };
}
}  // namespace

void register_error_pages(web::App& app) {
  app.error_handler(404, page_for(404));
  app.error_handler(500, page_for(500));
  // An upload the disk could not hold (the transport logged the cause): the JSON answer both
  // upload answer shapes read, in the user's language.
  app.error_handler(507, [](const web::HttpError&) {
    const std::string text = common::tr("limits.upload_no_space");
    return web::jsonify(json::Json{{"success", false}, {"message", text}, {"error", text}}, 507);
  });
}

}  // namespace vx::server
