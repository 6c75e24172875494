// Request-scoped state reached from anywhere on the thread serving a request: the request, its
// session, per-request values, flash messages, URL building and template rendering.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/session.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::web {

using vx::json::Json;

class App;

// A request-scoped function was called on a thread that is not serving a request.
class NoRequestContext : public std::logic_error {
 public:
  NoRequestContext() : std::logic_error("Working outside of request context.") {}
};

namespace detail {
struct RequestContext {
  const App* app = nullptr;
  Request request;
  std::optional<Session> session;  // opened on first use
  Json g = Json::object();
  std::optional<Json> flashes;     // taken from the session on first read
  std::vector<std::function<void(Response&)>> after_this_request;
  std::optional<std::string> language;
  std::optional<double> started_at;  // see request_clock()
  bool refusal_only = false;  // see refusal_only()
};

RequestContext* current_context();

// Makes `context` the calling thread's current request until destroyed (nests).
class ContextScope {
 public:
  explicit ContextScope(RequestContext* context);
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  ~ContextScope();

 private:
  RequestContext* previous_;
};
}  // namespace detail

// True while the calling thread serves a request (also inside a streamed body's generator).
bool has_request_context();
// The current request is only being refused, by a thread other than its own (App::refusal with
// the request): its error handler answers without rendering pages, whose context processors may
// wait for what the request's own thread holds.
bool refusal_only();

// These throw NoRequestContext outside a request.
Request& current_request();
Session& current_session();
const App& current_app();
// Values that live as long as the request (timings, per-request caches).
Json& g();
// The clock reading the request's timing starts from, kept apart from g(): g() is handed to
// pages, and a page's inputs are the same from one request to the next.
void set_request_clock(double seconds);
std::optional<double> request_clock();
// `fn` runs on this request's answer before the after-request hooks.
void after_this_request(std::function<void(Response&)> fn);

// The language of the current request, as the application's language resolver gives it
// (computed once per request); `outside_request` when no request is being served or the
// application set no resolver.
std::string current_language(std::string_view outside_request = "");

// Flash messages: stored in the session until read by the next page.
void flash(std::string message, std::string category = "message");
// The pending messages, removed from the session on the first call of a request; later calls
// of the same request see the same list. Plain texts, or [category, message] pairs with
// `with_categories`; `category_filter` keeps only those categories.
Json get_flashed_messages(bool with_categories = false, const std::vector<std::string>& category_filter = {});
// Whether this request has messages to show, or the session holds any (even none, under their
// key): get_flashed_messages would answer or change something. Takes none of them.
bool flashes_waiting();

// The current application's url_for; an endpoint starting with "." is taken inside the current
// request's route group. `_external: true` gives an absolute URL.
std::string url_for(std::string_view endpoint, const Json& values = Json::object());
// The current application's static_file_url.
std::optional<std::string> static_file_url(std::string_view relative);
// The current application's render_template.
std::string render_template(std::string_view name, const Json& context = Json::object());
// The same with shared values of this rendering (App::render_template).
std::string render_template(std::string_view name, const Json& context,
                            const std::vector<std::pair<std::string, std::shared_ptr<const Json>>>& shared);

}  // namespace vx::web
