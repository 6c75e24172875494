// The function types an application registers: handlers, hooks, context processors.
#pragma once

#include "platform/json/json.h"
#include "platform/web/http_error.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <exception>
#include <functional>
#include <optional>

namespace vx::web {

// Produces the answer of a matched rule; the rule's variables are in request.view_args.
using Handler = std::function<Response(Request&)>;
// Runs before the handler; an answer ends the request with it.
using BeforeRequestHook = std::function<std::optional<Response>(Request&)>;
// Receives the answer and may change or replace it.
using AfterRequestHook = std::function<void(Response&)>;
// Runs at the end of every request with the failure that escaped its handling, or null.
using TeardownHook = std::function<void(std::exception_ptr)>;
// Returns an object merged into every template context.
using ContextProcessor = std::function<vx::json::Json()>;
// Turns an HTTP error (404, 405, 500, ...) into the answer sent.
using ErrorHandler = std::function<Response(const HttpError&)>;

}  // namespace vx::web
