// The language switch, which keeps the picked interface language in the web session, and the
// translation endpoint, which hands one section of the session language's file to the browser.
#pragma once

#include "app/server/handler_registry.h"
#include "app/server/origin_check.h"

namespace vx::server {

// GET /set_language/<lang_code>: stores a code of the language table in the session (any other
// code is ignored) and sends the browser back to its Referer when that names this site, else to
// "/". Outside production it prints "DEBUG: Setting language to: <code>" first.
web::Response set_language(web::Request& request, const OriginPolicy& origins);

// GET /api/get_translations/<section>: the section of the session language's file as stored,
// read from disk on every call; {} when the file or the section is missing.
web::Response get_translations(web::Request& request);

// Both open to every visitor; the switch judges the Referer by `origins`.
void register_language_handlers(HandlerRegistry& handlers, OriginPolicy origins);

}  // namespace vx::server
