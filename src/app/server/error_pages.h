// Error pages in the application's layout for browsers: a page that does not exist (404) and a
// failure (500). Other clients, and every other status, get the framework's plain answers, but
// for an upload the disk could not hold (507), which every client gets as JSON.
#pragma once

#include "platform/web/app.h"

namespace vx::server {

// True when the request's Accept header names text/html.
bool wants_html(const web::Request& request);

// A refusal given by the request pipeline, told by the text of the translation key `key` in the
// reader's language: the error page for a browser asking for one, else the JSON answer
// {"success": false, "message", "error"}.
web::Response refusal_answer(int status, const std::string& key);

// Registers the 404, 500 and 507 handlers; a page that cannot be rendered falls back to the plain one.
void register_error_pages(web::App& app);

}  // namespace vx::server
