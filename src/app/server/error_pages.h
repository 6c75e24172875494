// Error pages in the application's layout for browsers: a page that does not exist (404) and a
// failure (500). Other clients, and every other status, get the framework's plain answers, but
// for an upload the disk could not hold (507), which every client gets as JSON.
#pragma once

#include "platform/web/app.h"

namespace vx::server {

// True when the request's Accept header names text/html.
bool wants_html(const web::Request& request);

// Registers the 404, 500 and 507 handlers; a page that cannot be rendered falls back to the plain one.
void register_error_pages(web::App& app);

}  // namespace vx::server
